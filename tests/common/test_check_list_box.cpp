// The check-list box keeps the number of its ticked items; it must match a
// count over the items after every way a tick or an item can change.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/Controls.h"

namespace {

// Counts the ticks from the item states, independently of checkedCount.
int countedByHand(const TCheckListBox& list) {
  int n = 0;
  for (int i = 0; i < list.count(); ++i) n += list.checked(i) ? 1 : 0;
  return n;
}

TEST(CheckListBox, TickedCountFollowsTicksAndItems) {
  TCheckListBox list;
  // The expected tick count after each step.
  struct Step {
    const char* what;
    std::function<void()> act;
    int ticked;
  } steps[] = {
      {"four items", [&] { for (const char* t : {" a", " b", " c", " d"}) list.addItem(t); }, 0},
      {"tick b and d", [&] { list.setChecked(1, true); list.setChecked(3, true); }, 2},
      {"tick b again", [&] { list.setChecked(1, true); }, 2},
      {"tick a as a click does", [&] { list.item(0)->setCheckState(Qt::Checked); }, 3},
      {"a half ticked", [&] { list.item(0)->setCheckState(Qt::PartiallyChecked); }, 2},
      {"untick a that is not ticked", [&] { list.setChecked(0, false); }, 2},
      {"ticked d deleted", [&] { delete list.takeItem(3); }, 1},
      {"ticked b deleted in place", [&] { delete list.item(1); }, 0},
      {"a ticked item inserted", [&] {
         // The item is made checkable and ticked before insertion, so the count must pick it up as
         // it enters the list: 0 becomes 1.
         auto* item = new QListWidgetItem(" e");
         item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
         item->setCheckState(Qt::Checked);
         list.insertItem(0, item);
       }, 1},
      {"sorted", [&] { list.sortItems(Qt::DescendingOrder); }, 1},
      {"text changed", [&] { list.item(0)->setText(" f"); }, 1},
      {"cleared", [&] { list.clear(); }, 0},
      {"rebuilt and one ticked", [&] { list.addItem(" g"); list.addItem(" h"); list.setChecked(1, true); }, 1},
  };
  // After every step both the expected number and the count taken by hand must match checkedCount.
  for (const auto& step : steps) {
    step.act();
    EXPECT_EQ(list.checkedCount(), step.ticked) << step.what;
    EXPECT_EQ(list.checkedCount(), countedByHand(list)) << step.what;
  }
}

}  // namespace
