// Renders every view of every window to a PNG named after the view (QWidget::grab, meant for
// the offscreen platform), and prints how long each window took from its construction to
// its first paint. Usage: brivane_companion_screenshots OUTPUT_FOLDER [VIEW ...]; with views
// named, only those, so that a window's time can be taken in a fresh process.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QPixmap>
#include <QPointer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "apps/companion/src/ui/cannot_start/cannot_start_window.h"
#include "apps/companion/src/ui/rename/rename_window.h"
#include "apps/companion/src/ui/welcome/welcome_window.h"

namespace {

using namespace brivane_companion;

// Tells when a widget has been painted.
class PaintWatch : public QObject {
 public:
  // Set by the first paint and never cleared, so a watch serves one window only.
  bool painted = false;
  // The base class's result is passed on, so the event still reaches its widget and painting goes
  // on as it would without the watch.
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted = true;
    return QObject::eventFilter(object, event);
  }
};

// A view that is built only when `make` is called, so its construction falls inside the measured
// time and views left out by the command line cost nothing. The caller owns the returned window
// and deletes it.
struct Shot {
  std::string name;
  std::function<QWidget*()> make;
};

// The saved name and the page id are the same in each result, so states applied one after another
// read as one page. A draft of "Studio PC" therefore stands for an unchanged name, "Studio PC 2"
// for an edited one.
rename::RenamePageView editing(std::string draft, bool can_save, std::optional<std::string> error = std::nullopt) {
  return {.state = rename::RenameState::Editing,
          .draft = draft,
          .name = "Studio PC",
          .error = std::move(error),
          .page_id = 1,
          .max_length = rename::kNameLimit,
          .can_save = can_save};
}

// Applies the states in order to one window, so the picture shows what the last state leaves after
// the earlier ones, such as an edit followed by a failure.
QWidget* rename_after(std::vector<rename::RenamePageView> states) {
  auto* window = new rename::RenameWindow("c0mputer1d0000000000aa");
  for (auto& state : states) window->apply_page_state(std::move(state));
  return window;
}

std::vector<Shot> shots() {
  using namespace welcome;
  const std::string deletion = "Your account will be deleted on March 3, 2027.";
  const std::string offline = "You're offline. Check your connection and try again.";
  // Gives back a factory, not a window. It holds copies of its arguments because it runs after
  // this function has returned.
  auto welcome_view = [](WelcomeView view, bool sandbox = false) {
    return [view, sandbox]() -> QWidget* { return new WelcomeWindow(WelcomeState{view, sandbox}); };
  };
  rename::RenamePageView loading;
  loading.state = rename::RenameState::Loading;
  rename::RenamePageView unavailable;
  unavailable.state = rename::RenameState::Unavailable;
  unavailable.error = "This computer is no longer on your account.";
  // Starts from an editing state and replaces only the state, so the typed draft stays while the
  // save runs.
  rename::RenamePageView saving = editing("Studio PC 2", false);
  saving.state = rename::RenameState::Saving;
  // Unlike `unavailable`, this one carries a draft and a name, for a page that is lost in the
  // middle of an edit.
  rename::RenamePageView unavailable_after = editing("Studio PC 2", false, offline);
  unavailable_after.state = rename::RenameState::Unavailable;
  // Each name is both the PNG's file name and the word the command line selects by, so it must be
  // unique: a second view of the same name would overwrite the first one's picture. The rename
  // factories capture by copy, since the states above are gone when they run.
  return {
      {"welcome-start", welcome_view(StartView{})},
      {"welcome-start-error", welcome_view(StartView{"Your session expired. Sign in again."})},
      {"welcome-start-sandbox", welcome_view(StartView{}, true)},
      {"welcome-browser-opened", welcome_view(BrowserOpenedView{})},
      {"welcome-signing-in", welcome_view(SigningInView{})},
      {"welcome-failed", welcome_view(FailedView{})},
      {"welcome-failed-error", welcome_view(FailedView{offline})},
      {"welcome-deletion-scheduled", welcome_view(DeletionScheduledView{deletion, std::nullopt, false})},
      {"welcome-deletion-scheduled-keep-error", welcome_view(DeletionScheduledView{deletion, offline, false})},
      {"welcome-deletion-scheduled-keeping", welcome_view(DeletionScheduledView{deletion, std::nullopt, true})},
      {"welcome-done", welcome_view(DoneView{})},
      {"rename-loading", [=] { return rename_after({loading}); }},
      {"rename-unavailable",
       [=] {
         return rename_after({loading, unavailable});
       }},
      {"rename-editing",
       [=] {
         return rename_after({loading, editing("Studio PC", false)});
       }},
      {"rename-editing-can-save",
       [=] {
         return rename_after({loading, editing("Studio PC 2", true)});
       }},
      {"rename-editing-error",
       [=] {
         return rename_after({loading, editing("Studio PC 2", true, "That name is already taken.")});
       }},
      {"rename-saving",
       [=] {
         return rename_after({loading, editing("Studio PC 2", true), saving});
       }},
      {"rename-unavailable-after-editing",
       [=] {
         return rename_after({loading, editing("Studio PC 2", true), unavailable_after});
       }},
      {"cannot-start",
       [] {
         return new cannot_start::CannotStartWindow("the app's folder cannot be made: Permission denied (os error 13)");
       }},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER [VIEW ...]\n", argv[0]);
    return 2;
  }
  QApplication app(argc, argv);
  const QDir out(QString::fromLocal8Bit(argv[1]));
  if (!QDir().mkpath(out.path())) {
    std::fprintf(stderr, "cannot make %s\n", argv[1]);
    return 1;
  }
  // With argc at 2 both ends of the range are equal and the list is empty, which selects all
  // views.
  const std::vector<std::string> only(argv + 2, argv + argc);
  int failures = 0;
  for (const auto& shot : shots()) {
    if (!only.empty() && std::find(only.begin(), only.end(), shot.name) == only.end()) continue;
    PaintWatch watch;
    QElapsedTimer timer;
    timer.start();
    // The pointer turns null if the window is deleted while events are processed, which makes the
    // delete at the loop's end harmless in that case.
    QPointer<QWidget> window = shot.make();
    // Opaque children cover the window itself, so any painted widget counts.
    window->installEventFilter(&watch);
    // The search takes in nested children but only those that exist now. The filters go in before
    // show(), so the first paint cannot be missed.
    for (QWidget* child : window->findChildren<QWidget*>()) child->installEventFilter(&watch);
    window->show();
    while (!watch.painted) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Read before the grab, so rendering and writing the PNG are not counted. For example,
    // 12,340,000 ns is printed as 12.34 ms.
    const double opened_ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    const QString file = out.filePath(QString::fromStdString(shot.name) + QStringLiteral(".png"));
    // A failed write is counted and the remaining views are still made; the exit code tells of it
    // at the end.
    if (!window->grab().save(file)) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
      ++failures;
    }
    std::printf("%-40s opened and painted in %6.2f ms\n", shot.name.c_str(), opened_ms);
    delete window.data();
  }
  return failures == 0 ? 0 : 1;
}
