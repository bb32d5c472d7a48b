/*
 * Keeps two marks on each control as dynamic properties: that its data changed, and that its leave
 * rule is still to be run. Change signals set the first, and it stays until ClearDataChanged. A
 * box's leave rule runs when the user moves the focus out of it. RunPendingLeaveRules runs the
 * rules still pending in a window, for a caller that goes on without such a focus change.
 */
#include "core/ui/edit_tracking.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>

#include "core/ui/setup_widgets.h"

namespace orv {

namespace {

constexpr const char* kChanged = "dataChanged";
constexpr const char* kLeavePending = "leaveRulePending";

bool Tracked(const QWidget* w) {
  return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
         qobject_cast<const QComboBox*>(w) ||
         (qobject_cast<const QAbstractButton*>(w) && static_cast<const QAbstractButton*>(w)->isCheckable());
}

class LeaveValidator : public QObject {
 public:
  LeaveValidator(QWidget* box, std::function<bool()> validator) : QObject(box), box_(box), validator_(std::move(validator)) {
    setObjectName("leaveValidator");
    box->installEventFilter(this);
    // textEdited comes from the user's edits, not from setText, so filling the box by code leaves
    // no rule pending.
    if (auto* edit = qobject_cast<QLineEdit*>(box))
      connect(edit, &QLineEdit::textEdited, this, [edit] { SetLeaveRulePending(edit, true); });
  }
  bool run() {
    // A failed rule leaves the pending mark as it was, so RunPendingLeaveRules still meets it; an
    // empty validator passes.
    if (validator_ && !validator_()) return false;
    SetLeaveRulePending(box_, false);
    return true;
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == box_ && event->type() == QEvent::FocusOut) {
      if (!UserLeftBox(box_, static_cast<QFocusEvent*>(event))) return false;
      // A rule that opens a message or moves the focus can bring another FocusOut here; the flag
      // keeps it from starting the rule again.
      if (!running_) {
        running_ = true;
        bool ok = run();
        running_ = false;
        if (!ok) {
          QPointer<QWidget> box(box_);
          // The focus goes back only once the current focus change is over, since that change
          // would otherwise still be under way.
          QTimer::singleShot(0, box_, [box] {
            if (box) box->setFocus(Qt::OtherFocusReason);
          });
        }
      }
    }
    return false;
  }

 private:
  QWidget* box_;
  std::function<bool()> validator_;
  bool running_ = false;
};

}  // namespace

// These signals also fire for values set by code, so a form filled after this call counts as
// changed until ClearDataChanged.
void TrackDataChanged(QWidget* root) {
  QList<QWidget*> all = root->findChildren<QWidget*>();
  all.prepend(root);
  for (QWidget* w : all) {
    if (!Tracked(w)) continue;
    QPointer<QWidget> p(w);
    auto mark = [p] {
      if (p) p->setProperty(kChanged, true);
    };
    if (auto* e = qobject_cast<QLineEdit*>(w)) QObject::connect(e, &QLineEdit::textChanged, w, mark);
    if (auto* e = qobject_cast<QPlainTextEdit*>(w)) QObject::connect(e, &QPlainTextEdit::textChanged, w, mark);
    if (auto* c = qobject_cast<QComboBox*>(w)) QObject::connect(c, &QComboBox::currentIndexChanged, w, mark);
    if (auto* b = qobject_cast<QAbstractButton*>(w)) QObject::connect(b, &QAbstractButton::toggled, w, mark);
  }
}

void MarkDataChanged(QWidget* control) {
  if (control && Tracked(control)) control->setProperty(kChanged, true);
}

bool DataChanged(const QWidget* control) { return control && control->property(kChanged).toBool(); }

void ClearDataChanged(QWidget* root) {
  root->setProperty(kChanged, false);
  for (QWidget* w : root->findChildren<QWidget*>()) w->setProperty(kChanged, false);
}

QWidget* FirstChangedControl(QWidget* root) {
  for (QWidget* w : root->findChildren<QWidget*>())
    if (Tracked(w) && DataChanged(w)) return w;
  return nullptr;
}

bool UserLeftBox(const QWidget* box, const QFocusEvent* event) {
  const Qt::FocusReason reason = event->reason();
  // A box disabled as it loses the focus lost it with its window, held for
  // a window it opened.
  return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && box->isEnabled();
}

void SetLeaveValidator(QWidget* box, std::function<bool()> validator) {
  if (!box) return;
  // Deleted at once, not later, so that the old rule's event filter is gone and a lookup by name
  // finds only the new one.
  if (auto* old = box->findChild<LeaveValidator*>("leaveValidator", Qt::FindDirectChildrenOnly)) delete old;
  new LeaveValidator(box, std::move(validator));
}

bool RunLeaveValidator(QWidget* box) {
  if (!box) return true;
  if (auto* v = box->findChild<LeaveValidator*>("leaveValidator", Qt::FindDirectChildrenOnly)) return v->run();
  if (auto* n = qobject_cast<NumericBox*>(box)) n->correct();
  return true;
}

void SetLeaveRulePending(QWidget* box, bool pending) {
  if (box) box->setProperty(kLeavePending, pending);
}

bool RunPendingLeaveRules(QWidget* window) {
  if (!window) return true;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    // findChildren also reaches the boxes of dialogs parented to this window; their rules are left
    // to their own window.
    if (w->window() != window || !w->property(kLeavePending).toBool()) continue;
    if (!RunLeaveValidator(w)) {
      if (w->isEnabled() && w->isVisible()) w->setFocus(Qt::OtherFocusReason);
      return false;
    }
  }
  return true;
}

}  // namespace orv
