/*
 * Turns published page states into widgets and user actions into signals. A state enters through
 * apply_page_state, which makes the input on the first editable state, stores the state and calls
 * build. Until the input exists, build remakes everything below the title; from then on it updates
 * the same widgets in place. A stream failure takes the same path, as an Unavailable state made
 * here.
 */
#include "apps/companion/src/ui/rename/rename_window.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPalette>
#include <QVBoxLayout>

#include "apps/companion/src/ui/pixel_os/button.h"
#include "apps/companion/src/ui/pixel_os/button_row.h"
#include "apps/companion/src/ui/pixel_os/colors.h"
#include "apps/companion/src/ui/pixel_os/fonts.h"
#include "apps/companion/src/ui/pixel_os/page_frame.h"
#include "apps/companion/src/ui/pixel_os/spinner.h"
#include "apps/companion/src/ui/pixel_os/text_styles.h"
#include "apps/companion/src/ui/rename/name_length_check.h"
#include "apps/companion/src/ui/window_placement.h"
#include "core/log-file/src/log.h"

namespace brivane_companion::rename {
namespace {

constexpr std::string_view kTarget = "brivane_companion::rename";
const QString kTitle = QStringLiteral("Rename this computer");

using pixel_os::Button;
using pixel_os::ButtonKind;

// Without an error this is an empty string, so the failure line keeps its place in the layout and
// shows nothing.
QString sentence_of(const RenamePageView& state) {
  return state.error ? QString::fromStdString(*state.error) : QString();
}

// The white box with the ink frame that holds the borderless input.
QWidget* input_box(QLineEdit* input) {
  auto* box = new QFrame();
  box->setObjectName(QStringLiteral("name-box"));
  box->setFixedHeight(kInputHeight);
  // The id selector matches the object name set above and keeps the border off the input inside
  // the box.
  box->setStyleSheet(
      QStringLiteral("#name-box { background: #FFFFFF; border: 2px solid #111313; border-radius: 4px; }"));
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(12, 0, 12, 0);
  // The input is made without a parent; adding it to this layout makes the box its parent and
  // owner.
  row->addWidget(input, 0, Qt::AlignVCenter);
  return box;
}

}  // namespace

RenameWindow::RenameWindow(std::string computer_id, QWidget* parent)
    : QWidget(parent), computer_id_(std::move(computer_id)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(kTitle);
  resize(kRenameWidth, kRenameHeight);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  frame_ = new pixel_os::PageFrame(QStringLiteral("rename"), kRenamePadding, this);
  layout->addWidget(frame_);
  frame_->add(pixel_os::title_text(kTitle), /*full_width=*/true);
  // No state has arrived yet, so this shows the spinner. The title is already item 0 of the frame,
  // which is why build clears from 1.
  build();
}

RenameWindow::~RenameWindow() {
  brivane_log::debug(kTarget, "Companion: rename window closed for computer {}", computer_id_);
}

void RenameWindow::apply_page_state(RenamePageView state) {
  // Saved is not stored, so page_state_ keeps the state before it. close() only schedules the
  // deletion, so the window is still alive at the return, and the rename is logged before the
  // destructor's line.
  if (state.state == RenameState::Saved) {
    brivane_log::info(kTarget, "Companion: computer {} was renamed", computer_id_);
    close();
    return;
  }
  // Decided before input_ is set, because the answer is needed again after build. The draft and
  // the limit are read from `state` here, before it is moved into page_state_.
  const bool make_input = state.state == RenameState::Editing && input_ == nullptr;
  if (make_input) {
    input_ = new QLineEdit(QString::fromStdString(state.draft));
    input_->setObjectName(QStringLiteral("name"));
    input_->setAccessibleName(kTitle);
    input_->setFrame(false);
    input_->setFont(pixel_os::ui_font(15));
    QPalette palette = input_->palette();
    palette.setColor(QPalette::Text, pixel_os::color(pixel_os::kInk));
    palette.setColor(QPalette::Base, pixel_os::color(pixel_os::kWhite));
    input_->setPalette(palette);
    input_->setValidator(new NameLengthValidator(state.max_length, input_));
    connect(input_, &QLineEdit::textEdited, this, [this](const QString& text) { emit draft_changed(text); });
    // With a validator set, Qt emits returnPressed only while the validator finds the text
    // acceptable.
    connect(input_, &QLineEdit::returnPressed, this, &RenameWindow::save);
  }
  page_state_ = std::move(state);
  build();
  // Focus is given once, after build has placed the input in the window; later states don't ask
  // for it again.
  if (make_input) input_->setFocus(Qt::OtherFocusReason);
}

void RenameWindow::apply_stream_failure(const std::string& error_log_text, const std::string& sentence) {
  brivane_log::error(kTarget, "Companion: computer {}'s rename page failed: {}", computer_id_, error_log_text);
  // The empty draft doesn't clear an input that already exists, since build never writes the draft
  // into it. Such an input stays, disabled, above the sentence; without one, the sentence and
  // "Close" are shown.
  apply_page_state(RenamePageView{.state = RenameState::Unavailable,
                                  .draft = {},
                                  .name = {},
                                  .error = sentence,
                                  .page_id = 0,
                                  .max_length = kNameLimit,
                                  .can_save = false});
}

void RenameWindow::save() {
  brivane_log::debug(kTarget, "Companion: saving computer {}'s name", computer_id_);
  emit save_requested();
}

void RenameWindow::build() {
  if (input_ != nullptr && page_state_) {
    // The input's layout is made once; later states only change what it shows, so that the
    // text, the cursor and the focus stay where the user left them.
    auto* failure = frame_->findChild<pixel_os::StyledText*>(QStringLiteral("failure"));
    // On the first pass the input's widgets don't exist yet, and the block below makes them and
    // sets both pointers. Later passes rely on the ids "failure" and "save".
    auto* save = frame_->findChild<Button*>(QStringLiteral("save"));
    if (input_box_ == nullptr) {
      frame_->clear_from(1);
      input_box_ = input_box(input_);
      frame_->add(input_box_, /*full_width=*/true);
      failure = pixel_os::failure_text(QString());
      frame_->add(failure, /*full_width=*/true);
      auto* cancel = new Button(QStringLiteral("cancel"), QStringLiteral("Cancel"), ButtonKind::Secondary, true);
      connect(cancel, &QAbstractButton::clicked, this, &QWidget::close);
      save = new Button(QStringLiteral("save"), QStringLiteral("Save"), ButtonKind::Primary, false);
      connect(save, &QAbstractButton::clicked, this, &RenameWindow::save);
      frame_->add(pixel_os::button_row({cancel, save}));
    }
    // Editing alone enables the input, so Enter in it can't ask for another save while one is
    // running.
    input_->setEnabled(page_state_->state == RenameState::Editing);
    failure->set_text(sentence_of(*page_state_));
    save->setEnabled(page_state_->can_save);
    return;
  }
  frame_->clear_from(1);
  if (page_state_ && page_state_->state == RenameState::Unavailable) {
    frame_->add(pixel_os::failure_text(sentence_of(*page_state_)), /*full_width=*/true);
    auto* close = new Button(QStringLiteral("close"), QStringLiteral("Close"), ButtonKind::Primary, true);
    connect(close, &QAbstractButton::clicked, this, &QWidget::close);
    frame_->add(close);
  } else {
    frame_->add(new pixel_os::Spinner());
  }
  frame_->take_focus_if_none();
}

// The window deletes itself when closed, so a caller that keeps the pointer needs a guard such as
// QPointer.
std::expected<RenameWindow*, std::string> open_rename_window(std::string computer_id) {
  if (auto missing = missing_display()) return std::unexpected("the rename window cannot be opened: " + *missing);
  auto* window = new RenameWindow(std::move(computer_id));
  place_and_show(window);
  brivane_log::debug(kTarget, "Companion: rename window opened for computer {}", window->computer_id());
  return window;
}

}  // namespace brivane_companion::rename
