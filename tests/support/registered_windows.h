// Every window the main window registers, opened in turn: the tests that
// look at all windows at once (their layout, their keys) walk them here.
#pragma once

#include <QPointer>
#include <QStringList>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "console/menus.h"
#include "console/ui/main_form.h"
#include "support/test_support.h"

namespace orv::test {

// The program's main window, loaded with every window registered, over a
// configured data folder holding one device of each kind (each open to
// changes at Send), with the administrator logged in. Questions are answered
// No, but Yes to whether the pendant programmer is connected and to closing
// a window without saving.
class ProgramWindowsTest : public RuntimeTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  TempDir data;
  std::unique_ptr<ZT_MainForm> form;
};

// The commands of the main window that open a window (the others do their
// work at once: Exit, Hide, log in and out, the help pages, Delete, Refresh).
std::vector<Command> WindowCommands();

// Runs each command of WindowCommands() on the main window (loaded, with the
// program's windows registered and its devices listed) and calls visit for
// every window it opens while the window is shown, then for the dialog each
// of its buttons opens (Edit of a list, Add of the phrase book, Preview of a
// report), then closes them. Send goes to every listed device, Edit to the
// first. The path names the window as a user reaches it: the menu item or
// button, then each window's object name and caption and the button that
// opened the next ("Main > Activity Report > ZT_REP_GEN_Activity \"Activity
// Report\" > cmdPreview > ZT_RPT_GEN_Activity \"Activity Report\""). Message
// boxes are answered by the test's runtime.
// leave, when given, is called for each window once the dialogs it opens
// have been visited and closed, before the walk closes it; a window that
// leave closes itself stays closed.
using WindowVisitor = std::function<void(const QString& path, QWidget* window)>;
void ForEachRegisteredWindow(ZT_MainForm& form, const WindowVisitor& visit, const WindowVisitor& leave = {});

// The controls a user enters or picks with in window: boxes, lists, check
// and option boxes, buttons, up-downs, time and number fields, but not the
// parts of a compound control (a drop-down list's box, an up-down's arrows,
// a tool bar's buttons, which repeat the command buttons).
bool IsInputControl(const QWidget* c, const QWidget* window);
// Whether the window means c to show in its state: neither c nor any widget
// between it and the window was hidden on purpose (a page of a tab control
// not in front, a panel of another kind of device). A widget never shown and
// never hidden (made after its window was shown, in no layout) is meant to
// show, and a test sees that it does not.
bool MeantToShow(const QWidget* c, const QWidget* window);

// Walks the states a user reaches in the window by its own controls, and
// calls visit in its first state and in each state that shows or enables a
// control that no state before showed enabled: each page of a tab control,
// each entry of a drop-down list (a device type, protocol, receiver type,
// service), each mark of a check box, option box or check-box frame, and
// from each such state on, the choices it opens in turn. Each state is laid
// out, with the X server's answers in, when visit looks at it; its name is the
// path and the choices that led to it ("... [cmbProtocol: Local TX]
// [chkSecureMode]"). Each choice is undone once its states are walked.
// opened holds the controls the last choice enabled on the page of the
// control that made it (a box its check box enables): the user goes on to
// them, so they are controls of the state whatever hides them.
using StateVisitor =
    std::function<void(const QString& state, QWidget* window, const std::vector<QPointer<QWidget>>& opened)>;
// returnFaults, when given, takes a line for each state that shows or
// enables a control otherwise when reached by another path while the window
// holds the same choices: a choice undone that leaves a control otherwise
// than before it, and in the window's first state an entry of a list reached
// from another entry that leaves a control otherwise than reached from the
// first (a port switched to Hot-Standby Monitor from Harbeck kept its
// Communication Type list enabled).
void ForEachWindowState(const QString& path, QWidget* window, const StateVisitor& visit,
                        QStringList* returnFaults = nullptr);

}  // namespace orv::test
