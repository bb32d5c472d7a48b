// ZT_GEN_DBConversion: converts an old pager database file into the device
// file of the working data folder and offers to load it into the main window.
#pragma once

#include <QString>
#include <functional>

#include "core/ui/setup_widgets.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace orv {

constexpr int kConversionHelpTopic = 105300;

// The file picker of the window; tests answer it instead of the system's.
// Returns the chosen file, or "" when cancelled.
using ConversionFilePicker =
    std::function<QString(QWidget* owner, const QString& title, const QString& filter, const QString& folder)>;
ConversionFilePicker& conversionFilePicker();
// The picker's filter: every file named Pager.dbs, in any letter case.
QString ConversionFileFilter();

class ZT_GEN_DBConversion : public SetupWindow {
  Q_OBJECT

 public:
  // loadNewDatabase reloads the main window's device list (Yes to the
  // question after a conversion).
  ZT_GEN_DBConversion(QWidget* owner, std::function<void()> loadNewDatabase);

  void Ok();
  void BrowseOld();

 private:
  std::function<void()> loadNewDatabase_;
  QLineEdit* txtPathOld_ = nullptr;
  QLineEdit* txtPathNew_ = nullptr;
  QComboBox* cmbWACapcodeLen_ = nullptr;
};

}  // namespace orv
