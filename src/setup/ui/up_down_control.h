// An up-down control bound to a text box: a pair of arrow buttons that step
// the number in the box within a range. A value set from code, like a step,
// emits changed at once (nested, before the setter returns), and only when
// the value changes; the box then shows the new value.
#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace orv {

class UpDownControl : public QWidget {
  Q_OBJECT

 public:
  UpDownControl(QLineEdit* buddy, QWidget* parent);

  void setRange(int minimum, int maximum);
  int minimum() const { return min_; }
  int maximum() const { return max_; }
  int value() const { return value_; }
  // Clamped to the range; the box shows the value when it changed.
  void setValue(int value);
  // One step up (+1) or down (-1) from the number in the box.
  void step(int delta);
  QLineEdit* buddy() const { return buddy_; }
  QToolButton* upButton() const { return up_; }
  QToolButton* downButton() const { return down_; }

 signals:
  void changed(int value);

 private:
  QLineEdit* buddy_;
  QToolButton* up_;
  QToolButton* down_;
  int min_ = 0;
  int max_ = 100;
  int value_ = 0;
};

}  // namespace orv
