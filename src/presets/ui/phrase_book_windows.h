// The phrase book's windows: the list "Pre-Programmed Text" and its edit
// dialog.
#pragma once

#include <QString>

#include "core/ui/setup_widgets.h"

class QListWidget;
class QPlainTextEdit;

namespace orv {

class ZT_MainForm;

constexpr int kPhraseListHelpTopic = 103500;
constexpr int kPhraseDialogHelpTopic = 103510;

class ZT_GEN_PreProgText : public SetupWindow {
  Q_OBJECT

 public:
  explicit ZT_GEN_PreProgText(QWidget* owner);
  void LoadPhrases();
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
  QPlainTextEdit* txtMessage_;
};

// Registers the list window for its menu command.
void RegisterPresetWindows(ZT_MainForm* mainForm);

}  // namespace orv
