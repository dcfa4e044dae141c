-- The online mod database: published mods, author accounts, banned addresses.
-- Load into an empty database: mariadb DBNAME < db/schema.sql

CREATE TABLE IF NOT EXISTS mods (
  ID            INT UNSIGNED  NOT NULL AUTO_INCREMENT,
  Name          VARCHAR(1000) NOT NULL DEFAULT '',
  DownLink      VARCHAR(2048) NOT NULL DEFAULT '',
  PictDescrLink VARCHAR(2048) NOT NULL DEFAULT '',
  updated_date  VARCHAR(10)   NOT NULL DEFAULT '',   -- d.m.yyyy, as text
  Active        TINYINT       NOT NULL DEFAULT 0,    -- 1 listed; 0 waits for a moderator
  downloads     INT UNSIGNED  NOT NULL DEFAULT 0,
  user_id       INT UNSIGNED  NOT NULL DEFAULT 0,
  fsize         VARCHAR(16)   NOT NULL DEFAULT '',   -- size of the full archive in MB, as text
  PRIMARY KEY (ID),
  KEY active_newest (Active, ID),
  KEY by_author (user_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS users (
  ID           INT UNSIGNED  NOT NULL AUTO_INCREMENT,
  username     VARCHAR(100)  NOT NULL,
  password     VARCHAR(255)  NOT NULL DEFAULT '',    -- enciphered by the client
  type         VARCHAR(1)    NOT NULL DEFAULT '',    -- m moderator, b banned, else author
  DateRegister DATE          NULL,
  ip           VARCHAR(45)   NOT NULL DEFAULT '',
  contact      VARCHAR(1000) NOT NULL DEFAULT '',
  PRIMARY KEY (ID),
  UNIQUE KEY unique_name (username),
  KEY registered_from (DateRegister, ip)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS banip (
  ID INT UNSIGNED NOT NULL AUTO_INCREMENT,
  ip VARCHAR(45)  NOT NULL,
  PRIMARY KEY (ID),
  KEY by_ip (ip)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
