-- A few published mods for the demo database (one still waits for a moderator).
INSERT INTO users (username, password, type, DateRegister, ip, contact) VALUES
  ('demo_moderator', '', 'm', CURDATE(), '127.0.0.1', 'forum: demo_moderator'),
  ('demo_author', '', '', CURDATE(), '127.0.0.1', 'forum: demo_author');

INSERT INTO mods (Name, DownLink, PictDescrLink, updated_date, Active, downloads, user_id, fsize) VALUES
  ('Better Torches', 'http://127.0.0.1:8080/files/Better_Torches_full.zip',
   'http://127.0.0.1:8080/files/Better_Torches_prev.zip', '12.1.2010', 1, 1532, 2, '0.85'),
  ('Northern Armour Pack', 'http://127.0.0.1:8080/files/Northern_Armour_Pack_full.zip',
   'http://127.0.0.1:8080/files/Northern_Armour_Pack_prev.zip', '3.2.2010', 1, 988, 2, '14.20'),
  ('Quiet Nights', 'http://127.0.0.1:8080/files/Quiet_Nights_full.zip',
   'http://127.0.0.1:8080/files/Quiet_Nights_prev.zip', '20.2.2010', 1, 411, 1, '2.10'),
  ('Merchant Prices Rebalanced', 'http://127.0.0.1:8080/files/Merchant_Prices_Rebalanced_full.zip',
   'http://127.0.0.1:8080/files/Merchant_Prices_Rebalanced_prev.zip', '5.3.2010', 1, 2764, 2, '0.12'),
  ('Orvex Bestiary Texts', 'http://127.0.0.1:8080/files/Orvex_Bestiary_Texts_full.zip',
   'http://127.0.0.1:8080/files/Orvex_Bestiary_Texts_prev.zip', '9.3.2010', 1, 127, 1, '1.05'),
  ('Unfinished Quest Line', 'http://127.0.0.1:8080/files/Unfinished_Quest_Line_full.zip',
   'http://127.0.0.1:8080/files/Unfinished_Quest_Line_prev.zip', '11.3.2010', 0, 0, 2, '3.30');
