// The author centre's statements on the mods table against the test MariaDB:
// publishing, an author's update and delete, a moderator's activation.
#include <gtest/gtest.h>

#include <QDate>
#include <QString>

#include "TestDatabase.h"
#include "core/online/AuthorMods.h"

using namespace vks::online;
using vks::test::TestDatabase;

namespace {

class ModsTest : public ::testing::Test {
protected:
  void SetUp() override {
    db.root("INSERT INTO users (ID, username, type) VALUES (1, 'author', ''), (2, 'other', ''), (3, 'boss', 'm');");
    db.connect(client);
  }
  std::string row(const std::string& name) {
    return db.root("SELECT Active, user_id, DownLink, fsize FROM mods WHERE Name='" + name + "';");
  }
  long long idOf(const std::string& name) {
    return std::stoll(db.root("SELECT ID FROM mods WHERE Name='" + name + "';"));
  }

  TestDatabase db;
  TMysqlClient client;
  const CentreUser author{"1", false};
  const CentreUser other{"2", false};
  const CentreUser moderator{"3", true};
};

TEST_F(ModsTest, PublishActivateUpdateDelete) {
  const ModRowValues values{"My Mod", "http://127.0.0.1/full.zip", "http://127.0.0.1/prev.zip", "5.3.2010", "1.5"};
  ASSERT_EQ(addMod(client, author, values), "");
  EXPECT_EQ(row("My Mod"), "0\t1\thttp://127.0.0.1/full.zip\t1.5\n");  // waits for a moderator
  bool executed = false;
  EXPECT_TRUE(modNameTaken(client, "My Mod", executed));
  EXPECT_FALSE(modNameTaken(client, "my mod", executed));  // byte for byte
  EXPECT_TRUE(executed);

  // The moderator lists the waiting mods and activates them.
  auto waiting = loadUploadedMods(client, ModFilter::WaitingMods, moderator.userId, executed);
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0].itemText, " My Mod");
  ASSERT_EQ(setActiveForFilter(client, ModFilter::WaitingMods, moderator.userId, true), "");
  EXPECT_EQ(row("My Mod").substr(0, 1), "1");
  // Deactivating the (now empty) waiting list changes nothing and is no failure.
  EXPECT_EQ(setActiveForFilter(client, ModFilter::WaitingMods, moderator.userId, false), "");
  EXPECT_EQ(row("My Mod").substr(0, 1), "1");

  // The author's update sends it back to moderation and keeps the owner,
  // even when it stores the same values again.
  const long long id = idOf("My Mod");
  auto mine = loadUploadedMods(client, ModFilter::MyMods, author.userId, executed);
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0].active, 1);
  const ModRowValues changed{"My Mod", "http://127.0.0.1/full2.zip", "http://127.0.0.1/prev.zip", "6.3.2010", "3"};
  ASSERT_EQ(updateMod(client, author, id, mine[0].userId, changed, true, 2), "");
  EXPECT_EQ(row("My Mod"), "0\t1\thttp://127.0.0.1/full2.zip\t3\n");
  EXPECT_EQ(updateMod(client, author, id, 1, changed, false, 1), "");

  // Another author reaches neither update nor delete, and is told so.
  EXPECT_NE(updateMod(client, other, id, 1, changed, false, 2), "");
  EXPECT_NE(deleteMod(client, other, id, 1), "");
  EXPECT_EQ(row("My Mod"), "0\t1\thttp://127.0.0.1/full2.zip\t3\n");
  EXPECT_TRUE(loadUploadedMods(client, ModFilter::MyMods, other.userId, executed).empty());
  EXPECT_TRUE(executed);

  // A moderator changes activation and owner, matching the owner listed.
  EXPECT_NE(updateMod(client, moderator, id, 2, changed, true, 2), "");  // owner listed is stale
  ASSERT_EQ(updateMod(client, moderator, id, 1, changed, true, 2), "");
  EXPECT_EQ(row("My Mod"), "1\t2\thttp://127.0.0.1/full2.zip\t3\n");

  ASSERT_EQ(deleteMod(client, other, id, 2), "");
  EXPECT_EQ(row("My Mod"), "");
  EXPECT_NE(deleteMod(client, other, id, 2), "");  // gone already
}

TEST_F(ModsTest, AModeratorsModIsActiveAtOnceAndListsAreCut) {
  ASSERT_EQ(addMod(client, moderator, {"Boss Mod", "a", "b", "1.1.2011", "2"}), "");
  EXPECT_EQ(row("Boss Mod").substr(0, 1), "1");
  std::string sql = "INSERT INTO mods (Name, user_id) VALUES ('m0', 1)";
  for (int i = 1; i < 305; ++i) sql += ",('m" + std::to_string(i) + "', 1)";
  db.root(sql + ";");
  bool executed = false;
  const auto mods = loadUploadedMods(client, ModFilter::AllMods, "3", executed);
  ASSERT_EQ(mods.size(), MaxUploadedMods);
  EXPECT_EQ(mods[0].itemText, " m304");
  EXPECT_EQ(countTrialDownload(client, mods[0].id), "");
  EXPECT_EQ(db.root("SELECT downloads FROM mods WHERE Name='m304';"), "1\n");
  EXPECT_NE(countTrialDownload(client, 999999), "");
}

TEST_F(ModsTest, AFailedStatementSaysWhy) {
  client.Close();
  const std::string problem = addMod(client, author, {"x", "a", "b", "1.1.2011", "2"});
  EXPECT_NE(problem, "");
  bool executed = true;
  loadUploadedMods(client, ModFilter::MyMods, "1", executed);
  EXPECT_FALSE(executed);
}

TEST(ModTexts, SizeDateAndNames) {
  struct SizeCase {
    uint64_t bytes;
    const char* separator;
    const char* expected;
  } sizes[] = {
      {1572864, ".", "1.5"}, {1572864, ",", "1,5"}, {3145728, ".", "3"}, {0, ".", "0"},
      {131072, ".", "0.12"},                          // 12.5 hundredths: halves to even
      {393216, ".", "0.38"},                          // 37.5 hundredths: halves to even
      {1048576ull * 5 + 10485, ".", "5.01"},          // just under 0.01 rounds up
      {1048576ull * 4096, ".", "4096"},
  };
  for (const auto& s : sizes) EXPECT_EQ(fsizeText(s.bytes, s.separator), s.expected) << s.bytes;

  const QDate date = QDate::currentDate();
  EXPECT_EQ(todayText(), QString("%1.%2.%3").arg(date.day()).arg(date.month()).arg(date.year()).toStdString());

  EXPECT_EQ(archiveBaseName(" My Mod (Beta)!"), "MyModBeta");
  EXPECT_EQ(archiveBaseName(" a.b-c_d 'e' [f]"), "a.b-c_def");
  EXPECT_EQ(sanitizeModName("  Mod (1) 'x' \"q\"!?@#$%^&*+|=/\\[]{} "), "Mod (1) 'x' q");
  EXPECT_EQ(sanitizeLink(" \"http://127.0.0.1/a.zip\" "), "http://127.0.0.1/a.zip");
  EXPECT_EQ(storedModName(" Mod \t"), "Mod");
}

}  // namespace
