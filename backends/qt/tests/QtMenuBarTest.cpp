/*
 * Builds a menu tree shaped like the program's, attaches a TQtWindowSurface to it, and checks the
 * resulting QMenuBar. Its captions, separators, check marks and enabled states must match the
 * tree, and later changes of the items must reach their actions. Triggering an action must run the
 * item's handler, with the model's mark winning over Qt's own toggling and a thrown error reaching
 * the application's error list. Action finds a QAction by walking captions from the bar down, so
 * each test reads the bar the way a user sees it.
 */
#include <gmock/gmock.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "backends/qt/QtWindowSurface.h"
#include "backends/qt/tests/QtTestSupport.h"
#include "platform/Exception.h"
#include "testsupport/NullWindowSurface.h"

namespace {

using testing::ElementsAre;

// A menu shaped like the program's: top items with submenus, a separator, nested submenus, a
// disabled item, and handlers that decide the check marks.
class QtMenuBarTest : public TDisplayTest {
 protected:
  void SetUp() override {
    TDisplayTest::SetUp();
    // With the test skipped by TDisplayTest, no window or menu is built.
    if (IsSkipped()) return;
    auto& file = menuRoot.Add(std::make_unique<TMenuItem>("File1", "&File"));
    file.Add(std::make_unique<TMenuItem>("Exit1", "E&xit", [this] { ++exits; }));
    auto& settings = menuRoot.Add(std::make_unique<TMenuItem>("View1", "&Settings"));
    // The handler reads mouseDown, which this same statement sets before any trigger can run; it
    // flips the item's own mark.
    mouseDown = &settings.Add(std::make_unique<TMenuItem>("mnuMDown", "&Always Mouse Down", [this] {
      mouseDown->SetChecked(!mouseDown->Checked());
    }));
    // A caption of "-" is a separator; Texts writes separators back as "-" so the expectations
    // read like the tree.
    settings.Add(std::make_unique<TMenuItem>("N1", "-"));
    auto& orientation = settings.Add(std::make_unique<TMenuItem>("SwitchXY1", "Orientation"));
    landscape = &orientation.Add(
        std::make_unique<TMenuItem>("mnuLandscape", "&Landscape", [] { /* already landscape */ }));
    orientation.Add(std::make_unique<TMenuItem>("mnuPortrait", "&Portrait"));
    auto& remote = menuRoot.Add(std::make_unique<TMenuItem>("Remote1", "&Remote"));
    remote.Add(std::make_unique<TMenuItem>("GetfromPsion1", "Get from Psion",
                                           [] { throw Exception("Send Error: 31"); }));
    mapFn = &remote.Add(std::make_unique<TMenuItem>("mnuMapFn", "Map Fn to Alt"));
    // Marks and states are set before Attach, so the bar's first build has to carry them.
    landscape->SetChecked(true);
    mapFn->SetEnabled(false);

    // The surface shows handler errors through app, whose recorded errors the last test checks.
    // Attach builds the bar from menuRoot's children, so the root's empty caption never appears.
    surface = std::make_unique<TQtWindowSurface>(app);
    surface->Attach(form, menuRoot);
  }

  // The action shown for a path of captions from the bar down.
  QAction* Action(std::initializer_list<const char*> path) {
    QList<QAction*> actions = surface->MenuBar().actions();
    QAction* found = nullptr;
    // Each caption is searched for in the current level; the last match wins, and a missing
    // caption gives nullptr. For {"&Settings", "Orientation"} the second search runs over the
    // Settings submenu.
    for (const char* caption : path) {
      found = nullptr;
      for (QAction* action : actions) {
        if (action->text() == caption) found = action;
      }
      if (found == nullptr) return nullptr;
      if (found->menu() != nullptr) actions = found->menu()->actions();
    }
    return found;
  }

  static std::vector<std::string> Texts(const QList<QAction*>& actions) {
    std::vector<std::string> texts;
    for (QAction* a : actions) texts.push_back(a->isSeparator() ? "-" : a->text().toStdString());
    return texts;
  }

  // Members are destroyed in reverse order, so surface goes first, while the form and the menu
  // tree it was given are still alive.
  TRecordingApplication app;
  TNullWindowSurface nullSurface;
  // The form drives a null surface; the Qt surface only gets the form through Attach.
  TForm form{nullSurface};
  TMenuItem menuRoot{"MainMenu1", ""};
  TMenuItem* mouseDown = nullptr;
  TMenuItem* landscape = nullptr;
  TMenuItem* mapFn = nullptr;
  int exits = 0;
  std::unique_ptr<TQtWindowSurface> surface;
};

TEST_F(QtMenuBarTest, TheBarShowsTheTreeWithItsMarksAndStates) {
  EXPECT_THAT(Texts(surface->MenuBar().actions()), ElementsAre("&File", "&Settings", "&Remote"));
  EXPECT_THAT(Texts(Action({"&Settings"})->menu()->actions()),
              ElementsAre("&Always Mouse Down", "-", "Orientation"));
  EXPECT_THAT(Texts(Action({"&Settings", "Orientation"})->menu()->actions()),
              ElementsAre("&Landscape", "&Portrait"));

  QAction* landscapeAction = Action({"&Settings", "Orientation", "&Landscape"});
  EXPECT_TRUE(landscapeAction->isChecked());
  EXPECT_FALSE(Action({"&Settings", "Orientation", "&Portrait"})->isChecked());
  EXPECT_FALSE(Action({"&Remote", "Map Fn to Alt"})->isEnabled());
  EXPECT_TRUE(Action({"&Remote", "Get from Psion"})->isEnabled());
}

TEST_F(QtMenuBarTest, ChangesOfTheModelReachTheActions) {
  QAction* mapFnAction = Action({"&Remote", "Map Fn to Alt"});
  mapFn->SetEnabled(true);
  mapFn->SetChecked(true);
  EXPECT_TRUE(mapFnAction->isEnabled());
  EXPECT_TRUE(mapFnAction->isChecked());

  mapFn->SetEnabled(false);  // the mark stays while the item is disabled
  EXPECT_FALSE(mapFnAction->isEnabled());
  EXPECT_TRUE(mapFnAction->isChecked());

  mapFn->SetChecked(false);
  EXPECT_FALSE(mapFnAction->isChecked());
  EXPECT_FALSE(mapFnAction->isCheckable()) << "an unchecked item shows no check box";
}

TEST_F(QtMenuBarTest, TriggeringAnActionRunsTheHandlerAndShowsTheModelsMark) {
  Action({"&File", "E&xit"})->trigger();
  EXPECT_EQ(exits, 1);

  QAction* mouseDownAction = Action({"&Settings", "&Always Mouse Down"});
  mouseDownAction->trigger();
  EXPECT_TRUE(mouseDown->Checked());
  EXPECT_TRUE(mouseDownAction->isChecked());
  // A second trigger flips the mark back, so the action follows the model each time rather than
  // keeping a state of its own.
  mouseDownAction->trigger();
  EXPECT_FALSE(mouseDown->Checked());
  EXPECT_FALSE(mouseDownAction->isChecked());

  // The handler leaves landscape checked; Qt's own toggling must not clear the mark.
  QAction* landscapeAction = Action({"&Settings", "Orientation", "&Landscape"});
  landscapeAction->trigger();
  EXPECT_TRUE(landscape->Checked());
  EXPECT_TRUE(landscapeAction->isChecked());
}

TEST_F(QtMenuBarTest, AnErrorLeavingAHandlerGoesToTheStandardDisplay) {
  Action({"&Remote", "Get from Psion"})->trigger();
  EXPECT_THAT(app.errors, ElementsAre("Send Error: 31"));
}

}  // namespace
