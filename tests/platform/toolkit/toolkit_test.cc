// The toolkit's model without a display: menu items across threads, the application's
// menu with its Quit item, icon files, and the browser opener.

#include "platform/toolkit/toolkit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <latch>
#include <thread>

#include "platform/errors.h"
#include "platform/log.h"
#include "platform/toolkit/icns.h"
#include "support/desktop/desktop.h"
#include "support/menu_entries.h"
#include "support/temp_dir.h"
#include "support/standin.h"

namespace morvi {
namespace {

using test::titles;
using toolkit::ItemPtr;
using toolkit::Menu;
using toolkit::MenuItem;
using toolkit::Separator;

// Exercises menu items, the application object and the icns reader through their public calls,
// without starting the toolkit. Handlers report back through captured locals, so a test clicks, on
// its own thread or on spawned ones, and then compares what was recorded. The application tests
// load real icons by relative path and so depend on the fixture's working directory. The icns
// tests mostly build containers in memory with nested byte builders that compute the length
// fields, so a broken case differs only in the part written by hand.
constexpr const char* idle_icon = "res/morvi.icns";
constexpr const char* busy_icon = "res/morvi_40_40_refresh.png";

// The entry at i must be an item: std::get throws on a separator, which fails the calling test.
ItemPtr item_at(const Menu& menu, size_t i) { return std::get<ItemPtr>(menu.at(i)); }

// --- Menu items -------------------------------------------------------------------------

TEST(MenuItem, StartsWithoutHandlerCheckMarkOrValuesAndWithCommandAsItsMask) {
  auto item = MenuItem::make("Plain");
  EXPECT_FALSE(item->has_handler());
  EXPECT_FALSE(item->state());
  EXPECT_EQ(item->key_equivalent(), "");
  EXPECT_EQ(item->modifier_mask(), toolkit::command_key_mask);
  EXPECT_EQ(item->value("sid"), std::nullopt);
  EXPECT_FALSE(item->has_submenu());
  item->click();  // no handler: nothing happens
}

TEST(MenuItem, KeepsKeyEquivalentMaskCheckStateAndValuesOfItsOwn) {
  auto item = MenuItem::make(
      "Skill", [](MenuItem&) {}, "k");
  item->set_modifier_mask(toolkit::command_key_mask | toolkit::control_key_mask |
                          toolkit::shift_key_mask);
  item->set_state(true);
  item->set_value("sid", "email__reply");
  EXPECT_EQ(item->key_equivalent(), "k");
  // Equality with 0b111 also pins the three flags to separate bits, the lowest three.
  EXPECT_EQ(item->modifier_mask(), 0b111u);
  EXPECT_TRUE(item->state());
  EXPECT_EQ(item->value("sid"), "email__reply");

  item->set_state(false);
  item->set_value("sid", std::nullopt);  // a skill record without sid
  item->set_key_equivalent("");
  EXPECT_FALSE(item->state());
  EXPECT_EQ(item->value("sid"), std::nullopt);
  EXPECT_EQ(item->key_equivalent(), "");
  EXPECT_EQ(item->modifier_mask(), 0b111u);  // the mask stays without a key equivalent
}

TEST(MenuItem, ClickHandsTheItemItselfToTheHandlerSetNow) {
  std::vector<std::pair<std::string, MenuItem*>> calls;
  auto item = MenuItem::make("Item", [&](MenuItem& i) { calls.push_back({"first", &i}); });
  item->click();
  item->set_handler([&](MenuItem& i) { calls.push_back({"second", &i}); });
  item->click();
  // An empty handler takes the old one away, so the third click records nothing and the count
  // below stays at 2.
  item->set_handler({});
  item->click();
  ASSERT_EQ(calls.size(), 2u);
  // Comparing addresses shows that the handler got the clicked item and not a copy of it.
  EXPECT_EQ(calls[0], std::make_pair(std::string("first"), item.get()));
  EXPECT_EQ(calls[1], std::make_pair(std::string("second"), item.get()));
  EXPECT_FALSE(item->has_handler());
}

TEST(MenuItem, HandlerMayChangeItsOwnItemWhileItRuns) {
  // No lock is held while a handler runs: one that re-titles and re-wires its own item
  // (as the sound switch and the update item do) returns.
  auto item = MenuItem::make("Notification sound");
  item->set_handler([](MenuItem& i) {
    // The first click turns the state from false to true, titles the item "on" and swaps the
    // handler. The second click therefore runs the inner lambda and gives "rewired", not "off".
    i.set_state(!i.state());
    i.set_title(i.state() ? "on" : "off");
    i.set_handler([](MenuItem& j) { j.set_title("rewired"); });
  });
  item->click();
  EXPECT_EQ(item->title(), "on");
  item->click();
  EXPECT_EQ(item->title(), "rewired");
}

TEST(MenuItem, HandlerReplacedFromAnotherThreadRunsToItsEnd) {
  // The hourly thread re-wires the update item while a click on it may be running.
  auto item = MenuItem::make("Update");
  // The first latch opens once the old handler has been entered; the second holds it there until
  // set_handler has returned. A set_handler that waited for the running handler would hang here.
  std::latch running(1), replaced(1);
  std::string seen;
  // The string belongs to the closure itself, so reading it after the swap works only if the
  // running handler outlives its replacement.
  item->set_handler([&, words = std::string("old handler ran to its end")](MenuItem&) {
    running.count_down();
    replaced.wait();
    seen = words;  // its own captures are still there
  });
  std::thread clicker([&] { item->click(); });
  running.wait();
  item->set_handler([](MenuItem& i) { i.set_title("new handler"); });
  replaced.count_down();
  // The join comes before seen is read, since the clicker thread writes it without a lock.
  clicker.join();
  EXPECT_EQ(seen, "old handler ran to its end");
  item->click();
  EXPECT_EQ(item->title(), "new handler");
}

TEST(MenuItem, TitleAndHandlerChangesFromManyThreadsWhileClicksRun) {
  auto item = MenuItem::make("Update");
  // Handlers may run on three clicking threads at once, so the counters are atomic.
  std::atomic<int> first{0}, second{0};
  std::atomic<bool> stop{false};
  std::atomic<int> wrong_item{0};
  auto on_first = [&, self = item.get()](MenuItem& i) {
    ++first;
    if (&i != self) ++wrong_item;
  };
  auto on_second = [&, self = item.get()](MenuItem& i) {
    ++second;
    if (&i != self) ++wrong_item;
  };

  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int n = 0; !stop; ++n) {
      // The cycle is first, second, none: n = 0, 1, 2, then 3 is first again. Clicks can thus also
      // meet an item without a handler. The two lambdas have different types, so each is converted
      // to Handler to give the conditional one type.
      item->set_handler(n % 3 == 0   ? toolkit::Handler(on_first)
                        : n % 3 == 1 ? toolkit::Handler(on_second)
                                     : toolkit::Handler());
      item->set_title("title " + std::to_string(n));
    }
  });
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      for (int n = 0; n < 20000; ++n) {
        item->click();
        const std::string title = item->title();
        // A title read during a change must be a whole one, either the initial "Update" or one
        // that begins with "title "; rfind with position 0 is a prefix test.
        if (title.rfind("title ", 0) != 0 && title != "Update") ++wrong_item;
      }
    });
  }
  // The clickers are joined first because thread 0 loops until stop is set; joining it before that
  // would never return.
  for (size_t t = 1; t < threads.size(); ++t) threads[t].join();
  stop = true;
  threads[0].join();
  EXPECT_EQ(wrong_item, 0);
  EXPECT_GT(first + second, 0);
}

TEST(MenuItem, SubmenuHoldsItsEntriesInOrder) {
  auto sub = MenuItem::submenu(
      "Memorize", {MenuItem::make("Remember"), Separator{}, MenuItem::make("View/edit")});
  EXPECT_TRUE(sub->has_submenu());
  EXPECT_FALSE(sub->has_handler());
  EXPECT_EQ(titles(sub->entries()), "Remember|-|View/edit");
  // This is a copy of the list, so the push_back leaves the submenu alone until set_entries hands
  // the list back.
  auto entries = sub->entries();
  entries.push_back(MenuItem::make("Reset memory"));
  sub->set_entries(entries);
  EXPECT_EQ(titles(sub->entries()), "Remember|-|View/edit|Reset memory");
}

// --- The application's menu -------------------------------------------------------------

struct AppTest : ::testing::Test {
  // Icon paths are relative to the working directory, which holds res/.
  void SetUp() override { std::filesystem::current_path(MORVI_SOURCE_DIR); }
};

TEST_F(AppTest, QuitItemOfTheToolkitStaysLast) {
  toolkit::App app;
  EXPECT_EQ(titles(app.menu()), "Quit");  // before set-up only the toolkit's own item

  app.setup("Morvi", idle_icon,
            {MenuItem::submenu("Switch AI engine", {MenuItem::make("OpenAI")}), Separator{},
             MenuItem::make("Quit"), Separator{}});
  EXPECT_EQ(app.name(), "Morvi");
  EXPECT_EQ(app.icon(), idle_icon);
  Menu menu = app.menu();
  EXPECT_EQ(titles(menu), "Switch AI engine|-|Quit|-|Quit");
  // The program passed four entries, so the toolkit's item lands at index 4. Pointers are compared
  // because the titles at 2 and 4 are equal.
  EXPECT_EQ(item_at(menu, 4), app.quit_item());
  EXPECT_NE(item_at(menu, 2), app.quit_item());  // an item of the program's, titled alike
  EXPECT_TRUE(app.quit_item()->has_handler());

  // A second set-up replaces the program's entries; the Quit item is still last, once.
  app.setup("Morvi", idle_icon, {MenuItem::make("How to use")});
  menu = app.menu();
  EXPECT_EQ(titles(menu), "How to use|Quit");
  EXPECT_EQ(item_at(menu, 1), app.quit_item());
}

TEST_F(AppTest, IconFileThatCannotBeReadFailsAndChangesNothing) {
  toolkit::App app;
  app.setup("Morvi", idle_icon, {MenuItem::make("How to use")});
  // Switching to an icon other than the one from set-up lets the final check tell "unchanged" from
  // "reset to the first icon".
  app.set_icon(busy_icon);
  EXPECT_EQ(app.icon(), busy_icon);

  test::TempDir dir;
  // The explicit length 8 keeps the zero bytes, at which a plain C string would end. The header
  // gives a total of 8, just itself, so the container is well formed but holds no image.
  test::write_file(dir.file("empty.icns"), std::string("icns\0\0\0\x08", 8));
  for (const std::string& bad :
       {std::string("res/missing.png"), dir.file("empty.icns"), dir.path()}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(app.set_icon(bad), std::runtime_error);
    // The name and the entries differ from those in place, so a set-up that applied them before
    // failing on the icon would show below.
    EXPECT_THROW(app.setup("Other", bad, {}), std::runtime_error);
  }
  EXPECT_EQ(app.icon(), busy_icon);
  EXPECT_EQ(app.name(), "Morvi");
  EXPECT_EQ(titles(app.menu()), "How to use|Quit");
}

TEST_F(AppTest, CurrentIsTheLastAppSetUpUntilItGoes) {
  {
    // The inner scope destroys the app before the last check, where current() must be null and not
    // point to the dead object.
    toolkit::App app;
    app.setup("Morvi", idle_icon, {});
    EXPECT_EQ(toolkit::App::current(), &app);
  }
  EXPECT_EQ(toolkit::App::current(), nullptr);
}

TEST(Toolkit, WithoutStartNothingIsHandedOver) {
  EXPECT_FALSE(toolkit::started());
  EXPECT_FALSE(toolkit::on_gui_thread());
  // The two calls differ without a start: run_on_gui reports it by throwing, while post_to_gui
  // returns quietly and its function does not run.
  EXPECT_THROW(toolkit::run_on_gui([] {}), std::logic_error);
  bool ran = false;
  toolkit::post_to_gui([&] { ran = true; });  // dropped
  EXPECT_FALSE(ran);
  toolkit::App app;
  EXPECT_THROW(app.run(), std::logic_error);
}

// --- Icon files -------------------------------------------------------------------------

std::string be32(uint32_t n) {
  // Big-endian, highest byte first: 256 becomes 00 00 01 00. The list of four chars keeps zero
  // bytes in the string.
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
          static_cast<char>(n)};
}

// The opening of a PNG as far as its size: signature and IHDR with width and height.
std::string png(uint32_t width, uint32_t height, const std::string& padding = "") {
  // Width sits at offset 16, after 8 signature bytes, 4 of length and 4 of type, and height at 20.
  // The chunk length 13 is 4 + 4 + 5. Without padding the result is 29 bytes.
  return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(width) + be32(height) +
         std::string("\x08\x06\0\0\0", 5) + padding;
}

// The length field counts its own 8-byte header too: 29 bytes of data give 37. The type must be
// four characters for that to hold.
std::string entry(const std::string& type, const std::string& data) {
  return type + be32(static_cast<uint32_t>(data.size() + 8)) + data;
}

std::string icns_file(const std::string& entries) {
  return "icns" + be32(static_cast<uint32_t>(entries.size() + 8)) + entries;
}

TEST(Icns, TakesTheLargestPngByPixelsThenBySize) {
  // 529 bytes for 1024 pixels, against 29 bytes for the 65536 pixels of the large one.
  const std::string small = png(32, 32, std::string(500, 'x'));  // more bytes, fewer pixels
  const std::string large = png(256, 256);
  const std::string large_longer = png(256, 256, "more");
  // Both orders are tried, so taking simply the first or the last entry would fail one of the two
  // checks.
  EXPECT_EQ(icns::largest_png(icns_file(entry("ic05", small) + entry("ic08", large))), large);
  EXPECT_EQ(icns::largest_png(icns_file(entry("ic08", large) + entry("ic05", small))), large);
  // Pixels are equal here, so the longer data wins, 33 bytes over 29.
  EXPECT_EQ(icns::largest_png(icns_file(entry("ic08", large) + entry("ic13", large_longer))),
            large_longer);
  // Entries that are not PNG (old bitmap kinds, the table of contents) are passed over.
  EXPECT_EQ(
      icns::largest_png(icns_file(entry("TOC ", be32(0)) + entry("is32", std::string(900, 'b')) +
                                  entry("ic07", small))),
      small);
}

TEST(Icns, RejectsWhatIsNotAnIcnsContainerOrHoldsNoPng) {
  const std::string good = entry("ic07", png(128, 128));
  // 8 + 37 = 45 bytes; the case with a length beyond the file claims 46.
  const std::string whole = icns_file(good);
  // Cases made with icns_file have a correct outer length, so the fault lies in the entries alone.
  // In the cut header case a good PNG comes first, and the three stray bytes after it must still
  // cause rejection.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"PNG file", png(16, 16)},
      {"wrong magic", "icnz" + whole.substr(4)},
      {"total length beyond the file",
       "icns" + be32(static_cast<uint32_t>(whole.size() + 1)) + good},
      {"total length below the header", "icns" + be32(4) + good},
      {"entry length beyond the container", icns_file("ic07" + be32(5000) + png(128, 128))},
      {"entry length below its header", icns_file("ic07" + be32(4) + png(128, 128))},
      {"cut entry header", icns_file(good + "ic0")},
      {"no PNG entry", icns_file(entry("is32", std::string(64, 'b')))},
      {"no entries", icns_file("")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(icns::largest_png(c.bytes), ValueError);
  }
}

TEST(Icns, TheIdleIconHoldsItsLargestImage) {
  const std::string file = test::read_file(std::string(MORVI_SOURCE_DIR) + "/res/morvi.icns");
  const std::string largest = icns::largest_png(file);
  // The substr below reads bytes 16 to 23, so at least 24 must be there.
  ASSERT_GE(largest.size(), 24u);
  EXPECT_EQ(largest.substr(16, 8), be32(256) + be32(256));  // ic08, 256 by 256
}

}  // namespace
}  // namespace morvi
