-- The one account the programs use, with the least its statements need.
-- Every copy of the launcher can recover these credentials: the server cannot
-- tell a moderator from an author, nor keep anyone from reading the enciphered
-- passwords; those rules are kept by the client only.
-- Names: database vks_mods, account vks_client; a server with other names
-- replaces these two words. The password is set apart from this file:
--   ALTER USER 'vks_client'@'%' IDENTIFIED BY '...';

CREATE USER IF NOT EXISTS 'vks_client'@'%';

-- Browser list, author centre; publishing, updating, deleting, counting downloads.
GRANT SELECT, DELETE ON vks_mods.mods TO 'vks_client'@'%';
GRANT INSERT (Name, DownLink, PictDescrLink, updated_date, user_id, Active, fsize)
  ON vks_mods.mods TO 'vks_client'@'%';
GRANT UPDATE (Name, DownLink, PictDescrLink, updated_date, Active, user_id, fsize, downloads)
  ON vks_mods.mods TO 'vks_client'@'%';

-- Login and registration; password change and contact text. The account type
-- (moderator, banned) and the registration data stay as the server set them.
GRANT SELECT ON vks_mods.users TO 'vks_client'@'%';
GRANT INSERT (username, password, DateRegister, ip) ON vks_mods.users TO 'vks_client'@'%';
GRANT UPDATE (password, contact) ON vks_mods.users TO 'vks_client'@'%';

-- The login's ban check.
GRANT SELECT ON vks_mods.banip TO 'vks_client'@'%';
