// The rename window's entity on the UI thread: it turns the window's edits and saves into
// intents for the page that published the last state, and keeps the page open for as long as
// the window lives (it is the window's child). Drafts typed before the first state, and
// intents once the channel has closed, are dropped without a message.
#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "apps/companion/src/ui/rename/rename_window.h"

namespace brivane_companion::rename {

struct DraftIntent {
  std::string text;
  bool operator==(const DraftIntent&) const = default;
};
struct SaveIntent {
  bool operator==(const SaveIntent&) const = default;
};
struct RenameIntent {
  std::uint64_t page_id = 0;
  std::variant<DraftIntent, SaveIntent> what;
  bool operator==(const RenameIntent&) const = default;
};

// The sending end of the intents' channel.
class RenameIntentSink {
 public:
  virtual ~RenameIntentSink() = default;
  virtual bool is_open() const = 0;
  virtual void send(RenameIntent intent) = 0;
};

// What keeps the page and its states flowing; dropping it closes the page.
class RenamePageWatch {
 public:
  virtual ~RenamePageWatch() = default;
};

class Rename : public QObject {
  Q_OBJECT

 public:
  Rename(RenameWindow* window, std::unique_ptr<RenameIntentSink> intents, std::unique_ptr<RenamePageWatch> watch);
  ~Rename() override;

  RenameWindow* window() const { return window_; }

  void send_draft(const std::string& text);
  void save();

 private:
  QPointer<RenameWindow> window_;
  std::unique_ptr<RenameIntentSink> intents_;
  std::unique_ptr<RenamePageWatch> watch_;
};

}  // namespace brivane_companion::rename
