// The archive viewer's list with one folder of many entries, driven offscreen
// as a player drives it: the volume is opened, then the folder is selected in
// the tree and the list is filled, laid out and painted. Reference, in the same
// round: a QTreeWidget with the same seven columns in a window of the same
// size, its items made with the same texts (made before the clock starts) and
// added in one call, then laid out and painted. Each round checks the list
// (every row, its texts); the best time of each figure over the rounds is
// reported with their ratio. Both fills run with the viewer and its volume
// alive, and the rounds take turns at going first.
//
//   bench_viewer_list [rows=100000] [rounds=9]
#include <QApplication>
#include <QHeaderView>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/GuardedApplication.h"
#include "core/pak/PakText.h"
#include "launcher/tools/PAK_ViewerUnit.h"
#include "platform/dialogs.h"
#include "support/PakFixtures.h"

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint64_t Time0 = 133000000000000000ull;  // 2022-06-14

double timed(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error("check failed: " + what);
}

void settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

std::string fileName(int i) { return "file_" + std::to_string(i) + ".dat"; }

// A volume with a folder "many" of rows files and a folder "one" of one file.
std::string writeVolume(const std::string& path, int rows) {
  using vks::test::Bytes;
  Bytes tree;
  tree.root(2).dir("one", 1).file("only.dat", 48, 0, 0, 0, vks::test::kPackedFile, vks::test::kPackedFile, Time0);
  tree.dir("many", uint32_t(rows));
  for (int i = 0; i < rows; ++i)
    tree.file(fileName(i), 48, 0, uint32_t(i * 37), 0, vks::test::kPackedFile, vks::test::kPackedFile, Time0 + i);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << vks::test::volume("", tree.data);
  return path;
}

QTreeWidgetItem* node(QTreeWidget* tree, const char* name) {
  const auto found = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
  check(found.size() == 1, std::string("one tree node ") + name);
  return found.front();
}

// The same rows in a plain QTreeWidget, added in one call.
class Reference {
public:
  explicit Reference(int rows) : rows_(rows) {
    window_.resize(1100, 600);
    list_ = new QTreeWidget(&window_);
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setColumnCount(7);
    list_->setHeaderLabels({"Name", "Size", "Flags", "Attributes", "Created", "Modified", "Accessed"});
    auto* layout = new QVBoxLayout(&window_);
    layout->addWidget(list_);
    window_.show();
    const std::string attributes = vks::pak::AttributesToText(vks::test::kPackedFile);
    texts_.resize(static_cast<size_t>(rows));
    for (int i = 0; i < rows; ++i) {
      const std::string time = vks::pak::FileTimeToText(Time0 + uint64_t(i));
      texts_[size_t(i)] = {QString::fromStdString(fileName(i)),
                           QString::fromStdString(vks::pak::FormatGroupedNumber(std::to_string(i * 37)) + " byte(s)"),
                           QString::fromStdString(attributes), QString::fromStdString(attributes),
                           QString::fromStdString(time), QString::fromStdString(time), QString::fromStdString(time)};
    }
    settle();
  }

  double fill() {
    const QIcon icon = list_->style()->standardIcon(QStyle::SP_FileIcon);
    const double seconds = timed([&] {
      QList<QTreeWidgetItem*> items;
      items.reserve(rows_);
      for (const auto& row : texts_) {
        auto* item = new QTreeWidgetItem;
        item->setIcon(0, icon);
        for (int c = 0; c < 7; ++c) item->setText(c, row[size_t(c)]);
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        items.append(item);
      }
      list_->addTopLevelItems(items);
      settle();
    });
    check(list_->topLevelItemCount() == rows_, "every reference row listed");
    return seconds;
  }

private:
  int rows_;
  QWidget window_;
  QTreeWidget* list_;
  std::vector<std::array<QString, 7>> texts_;
};

struct Times {
  double viewer, reference;
};

// One round: the viewer opens the volume and shows the small folder; then
// the big folder is selected in it, and the reference is filled, in the
// given order, with the viewer and its volume alive for both.
Times measureRound(const std::string& volume, int rows, bool viewerFirst) {
  vks::dialogs::ScriptedProvider dialogs;
  vks::dialogs::ScopedProvider scoped(&dialogs);
  TPAK_Viewer_Form viewer;
  viewer.show();
  settle();
  dialogs.files.push_back(volume);
  viewer.btnFileNameClick();
  viewer.trvFileView->setCurrentItem(node(viewer.trvFileView, "one"));
  settle();
  check(viewer.livFileView->topLevelItemCount() == 1, "the small folder listed");
  Reference reference(rows);
  QTreeWidgetItem* many = node(viewer.trvFileView, "many");
  auto viewerFill = [&] {
    return timed([&] {
      viewer.trvFileView->setCurrentItem(many);
      settle();
    });
  };
  Times times{};
  if (viewerFirst) {
    times.viewer = viewerFill();
    times.reference = reference.fill();
  } else {
    times.reference = reference.fill();
    times.viewer = viewerFill();
  }
  QTreeWidget* list = viewer.livFileView;
  check(list->topLevelItemCount() == rows, "every row listed");
  for (int i : {0, rows / 2, rows - 1}) {
    const QTreeWidgetItem* item = list->topLevelItem(i);
    check(item->text(0).toStdString() == fileName(i), "name of row " + std::to_string(i));
    check(item->text(1).toStdString() == vks::pak::FormatGroupedNumber(std::to_string(i * 37)) + " byte(s)",
          "size of row " + std::to_string(i));
    check(item->text(5).toStdString() == vks::pak::FileTimeToText(Time0 + uint64_t(i)), "time of row " + std::to_string(i));
  }
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  vks::GuardedApplication app(argc, argv);
  setvbuf(stdout, nullptr, _IONBF, 0);
  const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
  const stdfs::path scratch = stdfs::temp_directory_path() / ("vks-bench-viewer-" + std::to_string(getpid()));
  try {
    stdfs::create_directories(scratch);
    const std::string volume = writeVolume((scratch / "many.pak").string(), rows);
    double viewer = 1e9, reference = 1e9;
    for (int round = 0; round < rounds; ++round) {
      // Whichever fill goes second gets fresh memory: the order changes each
      // round, and the best round of each counts.
      const Times t = measureRound(volume, rows, round % 2 == 0);
      const double v = t.viewer, r = t.reference;
      std::printf("round %d: viewer %.3f s, reference %.3f s\n", round + 1, v, r);
      viewer = std::min(viewer, v);
      reference = std::min(reference, r);
    }
    stdfs::remove_all(scratch);
    const double ratio = viewer / reference;
    const bool ok = ratio <= 2 && (rows < 100000 || viewer < 2);
    std::printf("a folder of %d entries listed, best of %d rounds: viewer %.3f s, QTreeWidget in one call %.3f s, "
                "ratio %.2f (goal at most 2%s) %s\n",
                rows, rounds, viewer, reference, ratio, rows >= 100000 ? ", and under 2 s" : "", ok ? "ok" : "MISSED");
    return ok ? 0 : 2;
  } catch (const std::exception& e) {
    stdfs::remove_all(scratch);
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
