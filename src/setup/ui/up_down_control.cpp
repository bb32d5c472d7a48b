/*
 * Steps a number kept in two places: value_, the last value accepted, and the text of the buddy
 * box, which the user may have changed since. Arrow clicks go through step, which starts from the
 * box and normally ends in setValue, where the value is clamped, stored, shown and announced.
 */
#include "setup/ui/up_down_control.h"

#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/vb.h"

namespace orv {

UpDownControl::UpDownControl(QLineEdit* buddy, QWidget* parent) : QWidget(parent), buddy_(buddy) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  up_ = new QToolButton(this);
  up_->setArrowType(Qt::UpArrow);
  down_ = new QToolButton(this);
  down_->setArrowType(Qt::DownArrow);
  // The arrows take no focus, so typing stays in the box while they are clicked; auto-repeat steps
  // on while one is held.
  for (QToolButton* b : {up_, down_}) {
    b->setFixedSize(16, 11);
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRepeat(true);
    layout->addWidget(b);
  }
  connect(up_, &QToolButton::clicked, this, [this] { step(1); });
  connect(down_, &QToolButton::clicked, this, [this] { step(-1); });
  setFocusPolicy(Qt::NoFocus);
}

void UpDownControl::setRange(int minimum, int maximum) {
  min_ = minimum;
  // A maximum below the minimum is raised to it. The held value is clamped silently: neither the
  // box nor changed tells of it.
  max_ = std::max(minimum, maximum);
  value_ = std::clamp(value_, min_, max_);
}

void UpDownControl::setValue(int value) {
  value = std::clamp(value, min_, max_);
  if (value == value_) return;
  // Stored before the box and the signal, so a handler that reads value() sees the new number.
  value_ = value;
  if (buddy_) buddy_->setText(QString::number(value_));
  emit changed(value_);
}

void UpDownControl::step(int delta) {
  if (!isEnabled()) return;
  // The box is where the number stands; the control steps from there.
  long long current = buddy_ ? static_cast<long long>(vb::Val(buddy_->text().toStdString())) : value_;
  long long next = std::clamp<long long>(current + delta, min_, max_);
  // setValue would return early here. With 5 held and 4 typed, a step up gives 5 again, yet the
  // box must change from 4 to 5.
  if (next == value_ && buddy_) {
    // Same value as held: the box still takes it (it may have been typed over).
    buddy_->setText(QString::number(next));
    emit changed(value_);
    return;
  }
  setValue(static_cast<int>(next));
}

}  // namespace orv
