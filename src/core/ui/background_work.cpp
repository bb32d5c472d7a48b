#include "core/ui/background_work.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <utility>

#include "core/runtime.h"
#include "core/ui/form_helpers.h"

namespace orv {

namespace {

// How often the dialog reads what the work says.
constexpr int kShowEveryMs = 100;

// The progress dialog over the window: what the work says, how far it is,
// and Cancel (Esc and the title bar's close too). It lives as long as the
// work is waited for; a window that goes takes it along, which cancels.
class WorkDialog : public QDialog {
 public:
  WorkDialog(QWidget* window, const BackgroundWork& work, std::shared_ptr<WorkProgress> progress,
             std::shared_ptr<bool> userCancelled)
      : QDialog(window),
        progress_(std::move(progress)),
        failed_(work.failed),
        cancelled_(work.cancelled),
        userCancelled_(std::move(userCancelled)) {
    setObjectName("BackgroundWork");
    setWindowTitle(work.caption);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* layout = new QVBoxLayout(this);
    doing_ = new QLabel(MessageText(work.first), this);
    doing_->setObjectName("lblDoing");
    doing_->setMinimumWidth(320);
    bar_ = new QProgressBar(this);
    bar_->setObjectName("prgWork");
    bar_->setRange(0, 0);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName("cmdCancel");
    connect(cancel, &QPushButton::clicked, this, &WorkDialog::reject);
    layout->addWidget(doing_);
    layout->addWidget(bar_);
    layout->addWidget(cancel, 0, Qt::AlignRight);
    // The window itself takes no input meanwhile, through its one hold:
    // this dialog, its child, stays usable while its window waits.
    HoldWindowWhileShown(window, this);
    setEnabled(true);
    if (work.help) {
      auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
      connect(f1, &QShortcut::activated, this, work.help);
    }
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &WorkDialog::ShowProgress);
    timer->start(kShowEveryMs);
    adjustSize();
    move(window->geometry().center() - rect().center());
  }
  ~WorkDialog() override {
    // Gone before the work ended (the window closed): it is cancelled.
    if (!ended_) progress_->Cancel();
  }

  // The work's end, on the window's thread.
  void Ended(std::function<void()> deliver, std::exception_ptr error) {
    ended_ = true;
    auto failed = failed_;
    QPointer<QWidget> window = parentWidget();
    hide();
    deleteLater();
    if (error) {
      runtime().runAtTop([window, failed, error] {
        if (window && failed) failed(error);
      });
    } else if (deliver) {
      runtime().runAtTop([window, deliver = std::move(deliver)] {
        if (window) deliver();
      });
    }
  }

 protected:
  // Cancel, Esc and the title bar's close.
  void reject() override {
    if (ended_) return;
    ended_ = true;
    *userCancelled_ = true;
    progress_->Cancel();
    auto cancelled = cancelled_;
    QDialog::reject();
    if (cancelled) cancelled();
  }

 private:
  void ShowProgress() {
    const WorkProgress::Shown now = progress_->Now();
    doing_->setText(MessageText(now.what));
    if (now.total > 0) {
      // The bar counts in thousandths: a count of lines may pass an int.
      bar_->setRange(0, 1000);
      bar_->setValue(static_cast<int>(std::min(now.done, now.total) * 1000 / now.total));
    } else {
      bar_->setRange(0, 0);
    }
  }

  std::shared_ptr<WorkProgress> progress_;
  std::function<void(std::exception_ptr)> failed_;
  std::function<void()> cancelled_;
  std::shared_ptr<bool> userCancelled_;
  QLabel* doing_;
  QProgressBar* bar_;
  bool ended_ = false;
};

}  // namespace

void RunBesideWindow(QWidget* window, BackgroundWork work) {
  auto progress = std::make_shared<WorkProgress>();
  progress->Say(work.first);
  // Set by the dialog's Cancel (on the window's thread), which closes it.
  auto userCancelled = std::make_shared<bool>(false);
  QPointer<WorkDialog> dialog = new WorkDialog(window, work, progress, userCancelled);
  dialog->show();
  auto deliver = std::make_shared<std::function<void()>>();
  OwnedWork owned;
  owned.what = work.caption.toStdString();
  owned.progress = progress;
  owned.run = [run = std::move(work.work), deliver](WorkProgress& p) { *deliver = run(p); };
  owned.ended = [dialog, window = QPointer<QWidget>(window), deliver, userCancelled, progress,
                 stopped = std::move(work.stopped)](std::exception_ptr error) {
    // Stopped by its Cancel: what it got to is known now. Cancelled by the
    // program's stop, or its window gone: the result is dropped unseen.
    if (*userCancelled) {
      if (stopped)
        runtime().runAtTop([window, stopped] {
          if (window) stopped();
        });
      return;
    }
    if (!dialog || progress->Cancelled()) return;
    dialog->Ended(std::move(*deliver), error);
  };
  StartOwnedWork(std::move(owned));
}

bool IsWorkWindow(const QWidget* w) { return dynamic_cast<const WorkDialog*>(w) != nullptr; }

int BackgroundWorkRunning() { return static_cast<int>(OwnedWorkRunning()); }

}  // namespace orv
