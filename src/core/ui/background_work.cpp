#include "core/ui/background_work.h"

#include <QDialog>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <thread>
#include <utility>

#include "core/runtime.h"

namespace orv {

void WorkProgress::Say(const std::string& what) {
  std::lock_guard lock(mutex_);
  shown_.what = what;
  shown_.done = shown_.total = 0;
}

void WorkProgress::Step(long long done, long long total) {
  std::lock_guard lock(mutex_);
  shown_.done = done;
  shown_.total = total;
}

void WorkProgress::Check() const {
  if (Cancelled()) throw WorkCancelled{};
}

WorkProgress::Shown WorkProgress::Now() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

namespace {

std::atomic<int> gRunning{0};

// How often the dialog reads what the work says.
constexpr int kShowEveryMs = 100;

// The progress dialog over the window: what the work says, how far it is,
// and Cancel (Esc and the title bar's close too). It lives as long as the
// work is waited for; a window that goes takes it along, which cancels.
class WorkDialog : public QDialog {
 public:
  WorkDialog(QWidget* window, const BackgroundWork& work, std::shared_ptr<WorkProgress> progress)
      : QDialog(window), progress_(std::move(progress)), failed_(work.failed), cancelled_(work.cancelled) {
    setObjectName("BackgroundWork");
    setWindowTitle(work.caption);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* layout = new QVBoxLayout(this);
    doing_ = new QLabel(QString::fromStdString(work.first), this);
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
    // The window itself takes no input meanwhile: its own controls are
    // disabled (not the window, whose child this dialog is), every other
    // window answers.
    for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (child != this && !child->isWindow() && child->isEnabled()) {
        child->setEnabled(false);
        disabled_ << child;
      }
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
    GiveBack();
  }

  // The work's end, on the window's thread.
  void Ended(std::function<void()> deliver, std::exception_ptr error) {
    ended_ = true;
    auto failed = failed_;
    QPointer<QWidget> window = parentWidget();
    GiveBack();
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
    progress_->Cancel();
    auto cancelled = cancelled_;
    GiveBack();
    QDialog::reject();
    if (cancelled) cancelled();
  }

 private:
  // The window's controls take input again.
  void GiveBack() {
    for (const QPointer<QWidget>& w : disabled_)
      if (w) w->setEnabled(true);
    disabled_.clear();
  }

  void ShowProgress() {
    const WorkProgress::Shown now = progress_->Now();
    doing_->setText(QString::fromStdString(now.what));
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
  QLabel* doing_;
  QProgressBar* bar_;
  QList<QPointer<QWidget>> disabled_;
  bool ended_ = false;
};

}  // namespace

void RunBesideWindow(QWidget* window, BackgroundWork work) {
  auto progress = std::make_shared<WorkProgress>();
  progress->Say(work.first);
  QPointer<WorkDialog> dialog = new WorkDialog(window, work, progress);
  dialog->show();
  ++gRunning;
  std::thread([progress, dialog, run = std::move(work.work)]() mutable {
    std::function<void()> deliver;
    std::exception_ptr error;
    try {
      deliver = run(*progress);
    } catch (const WorkCancelled&) {
    } catch (...) {
      error = std::current_exception();
    }
    // What the work was given goes here, with its thread.
    run = nullptr;
    PostToWindowThread([progress, dialog, deliver = std::move(deliver), error]() mutable {
      // Cancelled, or its window gone: the result is dropped unseen.
      if (!dialog || progress->Cancelled()) return;
      dialog->Ended(std::move(deliver), error);
    });
    --gRunning;
  }).detach();
}

int BackgroundWorkRunning() { return gRunning.load(); }

}  // namespace orv
