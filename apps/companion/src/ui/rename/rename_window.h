// The rename window of one computer: the title, then a spinner until the page is editable,
// then the name input (made once, from the first editable state's draft, and never reset),
// the failure line and "Cancel" / "Save". Every edit of the name is reported whole as a new
// draft; "Save" and Enter ask for a save, Enter even while "Save" is disabled, since the
// page decides. The window closes itself once the page reports the name saved, and deletes
// itself when closed.
#pragma once

#include <QString>
#include <QWidget>
#include <expected>
#include <optional>
#include <string>

#include "apps/companion/src/ui/rename/rename_view.h"

class QLineEdit;

namespace brivane_companion::pixel_os {
class PageFrame;
}

namespace brivane_companion::rename {

inline constexpr int kRenameWidth = 360;
inline constexpr int kRenameHeight = 280;
inline constexpr int kRenamePadding = 24;
inline constexpr int kInputHeight = 44;

class RenameWindow : public QWidget {
  Q_OBJECT

 public:
  explicit RenameWindow(std::string computer_id, QWidget* parent = nullptr);
  ~RenameWindow() override;

  const std::string& computer_id() const { return computer_id_; }
  const std::optional<RenamePageView>& page_state() const { return page_state_; }
  // The name input, once the page has first been editable.
  QLineEdit* name_input() const { return input_; }

  // Applies one published state of the page.
  void apply_page_state(RenamePageView state);
  // The page's stream ended with an error: logs its short form and shows the page as
  // unavailable with its sentence.
  void apply_stream_failure(const std::string& error_log_text, const std::string& sentence);

 signals:
  // The input's whole text after an edit.
  void draft_changed(const QString& draft);
  void save_requested();

 private:
  void build();
  void save();

  std::string computer_id_;
  std::optional<RenamePageView> page_state_;
  QLineEdit* input_ = nullptr;
  QWidget* input_box_ = nullptr;
  pixel_os::PageFrame* frame_;
};

// Opens the window centred on the default display and brings it to the front: the window,
// or the text of why it cannot open.
std::expected<RenameWindow*, std::string> open_rename_window(std::string computer_id);

}  // namespace brivane_companion::rename
