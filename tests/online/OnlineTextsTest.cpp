// The database client's and the author centre's refusals reach the player in
// the chosen language: each is the text of data/Languages.ini.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "TestDatabase.h"
#include "core/online/AuthorAccount.h"
#include "core/online/AuthorMods.h"
#include "core/online/Cipher.h"
#include "platform/ini.h"
#include "platform/texts.h"
#include "support/InstalledLanguage.h"

using namespace vks::online;
using vks::test::TestDatabase;

namespace {

using vks::test::fileText;
using vks::test::expectTextsInEachLanguage;
using vks::test::ShownText;

}  // namespace

TEST(OnlineTexts, EveryRefusalIsTheLanguageFileTextInEachLanguage) {
  TestDatabase db;
  db.root("INSERT INTO users (ID, username, type) VALUES (1, 'author', '');"
          // The server keeps a new account under another name than the one sent.
          "CREATE TRIGGER renamed BEFORE INSERT ON users FOR EACH ROW SET NEW.username = CONCAT(NEW.username, '~');");
  TMysqlClient client;
  db.connect(client);
  int registrations = 0;

  const ShownText refusals[] = {
      {"a port out of range",
       [] {
         TMysqlClient unconnected;
         try {
           unconnected.SetPortText("70000");
         } catch (const std::invalid_argument& e) {
           return std::string(e.what());
         }
         return std::string("<accepted>");
       },
       [](const std::string& l) { return vks::fillText(fileText(l, 771), {"70000"}); }},
      {"deleting a mod the user does not have",
       [&] { return deleteMod(client, CentreUser{"1", false}, 424242, 1); },
       [](const std::string& l) { return fileText(l, 770); }},
      {"a new account the server keeps under another name",
       [&] {
         // One address registers a few accounts a day: each run has its own.
         const std::string n = std::to_string(++registrations);
         const RegisterResult r = registerUser(client, "10.0.0." + n, "newcomer" + n, "secret6", DefaultPasswordKey);
         return r.step == RegisterStep::ReadBackFailed ? r.error : "<step " + std::to_string(int(r.step)) + ">";
       },
       [](const std::string& l) { return fileText(l, 768); }},
  };
  expectTextsInEachLanguage(refusals);
}
