// What the welcome window shows: one of its six views, with the texts that the window's
// entity has already made of its errors and dates, and whether the environment's badge shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace brivane_companion::welcome {

struct StartView {
  std::optional<std::string> error;  // the sentence of the last sign-out's reason
  bool operator==(const StartView&) const = default;
};
struct BrowserOpenedView {
  bool operator==(const BrowserOpenedView&) const = default;
};
struct SigningInView {
  bool operator==(const SigningInView&) const = default;
};
struct FailedView {
  std::optional<std::string> error;  // none: the sign-in expired
  bool operator==(const FailedView&) const = default;
};
struct DeletionScheduledView {
  std::string deletion_sentence;          // the scheduled deletion, as a sentence
  std::optional<std::string> keep_error;  // the sentence of the last failed keep
  bool keep_in_progress = false;
  bool operator==(const DeletionScheduledView&) const = default;
};
struct DoneView {
  bool operator==(const DoneView&) const = default;
};

using WelcomeView =
    std::variant<StartView, BrowserOpenedView, SigningInView, FailedView, DeletionScheduledView, DoneView>;

// "start", "browser-opened", "signing-in", "failed", "deletion-scheduled", "done".
std::string_view view_name(const WelcomeView& view);

// True unless the environment's name is exactly "prod".
bool is_sandbox_environment(std::string_view environment_name);

struct WelcomeState {
  WelcomeView view = StartView{};
  // The environment is not "prod": the "Sandbox" badge shows under the wordmark.
  bool is_sandbox = false;
  bool operator==(const WelcomeState&) const = default;
};

}  // namespace brivane_companion::welcome
