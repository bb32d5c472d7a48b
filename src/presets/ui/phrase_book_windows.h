// The phrase book's windows: the list "Pre-Programmed Text", its edit dialog
// and the picker that appends a phrase to the message of an alert window.
#pragma once

#include <QString>
#include <functional>
#include <string>

#include "core/ui/setup_widgets.h"

class QListWidget;
class QPlainTextEdit;

namespace orv {

class ZT_MainForm;

constexpr int kPhraseListHelpTopic = 103500;
constexpr int kPhraseDialogHelpTopic = 103510;
constexpr int kPhrasePickerHelpTopic = 100200;

class ZT_GEN_PreProgText : public SetupWindow {
  Q_OBJECT

 public:
  explicit ZT_GEN_PreProgText(QWidget* owner);
  // Reads the book into the list: false, told, when it could not be read.
  bool LoadPhrases();
  void Add();
  void Edit();
  void Delete();
  QListWidget* list() const { return lstMessages_; }
  // 1 add, 2 edit: read by the dialog.
  int mMode = 1;

 private:
  void OpenDialog(int mode);
  QListWidget* lstMessages_;
};

class ZT_GEN_PreProgTextAdd : public SetupWindow {
  Q_OBJECT

 public:
  explicit ZT_GEN_PreProgTextAdd(ZT_GEN_PreProgText* list);
  void Save();
  QPlainTextEdit* text() const { return txtMessage_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool SavePhrase();
  ZT_GEN_PreProgText* list_;
  // The phrase as the box showed it right after loading (empty when
  // adding), the baseline of Save.
  std::string shown_;
  QPlainTextEdit* txtMessage_;
};

// The picker: OK hands the selected phrase (none selected: an empty one) to
// append, which puts it into the opener's visible message box; closed runs
// when the picker goes, whichever way it is closed.
class ZT_GEN_PreProgTextSelect : public SetupWindow {
  Q_OBJECT

 public:
  ZT_GEN_PreProgTextSelect(QWidget* opener, std::function<void(const std::string&)> append,
                           std::function<void()> closed);
  ~ZT_GEN_PreProgTextSelect() override;
  void Ok();
  QListWidget* list() const { return lstMessageList_; }

 private:
  std::function<void(const std::string&)> append_;
  std::function<void()> closed_;
  QListWidget* lstMessageList_;
};

// Registers the list window for its menu command and the picker for the
// windows that host a device settings panel.
void RegisterPresetWindows(ZT_MainForm* mainForm);

}  // namespace orv
