/*
 * Sorts the outcome of one exchange with the sensors helper into a HelperReply. Each question's
 * function first picks out the answers that belong to that question, then hands everything else,
 * client errors included, to one shared fallback, so the same trouble gets the same kind and text
 * whichever question was asked. Nothing is kept between calls.
 */
#include "core/src/companion/readings/helper_reply.h"

#include <fmt/format.h>

namespace brivane_core::companion::readings {
namespace {

// The reply to a result that is not the answer the question expects.
template <typename T>
HelperReply<T> other_reply(const sensors::AskResult& result) {
  // The error side must be dealt with first, because every check below dereferences the result.
  if (!result) {
    // A helper that is not running is a setup matter; other client errors, such as a timeout,
    // count as failures of this attempt.
    if (result.error().kind() == sensors::SensorsClientError::Kind::NotRunning) {
      return HelperReply<T>::needs_setup(result.error().text());
    }
    return HelperReply<T>::failed(result.error().text());
  }
  if (auto* needs = std::get_if<sensors::NeedsSetup>(&*result))
    return HelperReply<T>::needs_setup(setup_need_text(needs->setup));
  if (auto* unsupported = std::get_if<sensors::Unsupported>(&*result)) {
    return HelperReply<T>::unsupported(fmt::format("the sensors helper does not read this processor ({})",
                                                   sensors::processor_kind_name(unsupported->processor)));
  }
  if (std::holds_alternative<sensors::Unreadable>(*result)) {
    return HelperReply<T>::failed("the sensors helper could not read it this time");
  }
  // A refusal asks for setup rather than counting as a passing failure, since it is put down to
  // the helper that is installed.
  if (std::holds_alternative<sensors::Refused>(*result)) {
    return HelperReply<T>::needs_setup("the sensors helper installed does not take the question");
  }
  // What is left is an answer that belongs to a different question, for example Counting in reply
  // to "cpu.temp".
  return HelperReply<T>::failed("the sensors helper answered another question");
}

}  // namespace

std::string setup_need_text(sensors::SetupNeed need) {
  switch (need) {
    case sensors::SetupNeed::InstallPawnio: return "the sensors helper finds no PawnIO driver";
    case sensors::SetupNeed::RestrictedPawnio:
      return "the sensors helper reads nothing through PawnIO's unrestricted edition";
    case sensors::SetupNeed::ReinstallHelper: return "a file the sensors helper runs is missing or refused";
  }
  // The switch has no default, so a compiler that warns about unhandled enumerators can point here
  // when a need is added. This return covers a value outside the enumerators.
  return "unknown";
}

HelperReply<sensors::Temperature> temperature_reply(const sensors::AskResult& result) {
  if (result) {
    if (auto* temperature = std::get_if<sensors::Temperature>(&*result)) {
      return HelperReply<sensors::Temperature>::value(*temperature);
    }
  }
  return other_reply<sensors::Temperature>(result);
}

HelperReply<sensors::Energy> energy_reply(const sensors::AskResult& result) {
  if (result) {
    if (auto* energy = std::get_if<sensors::Energy>(&*result)) return HelperReply<sensors::Energy>::value(*energy);
  }
  return other_reply<sensors::Energy>(result);
}

HelperReply<std::vector<sensors::BoardFan>> fans_reply(const sensors::AskResult& result) {
  using Reply = HelperReply<std::vector<sensors::BoardFan>>;
  if (result) {
    if (auto* fans = std::get_if<sensors::Fans>(&*result)) return Reply::value(fans->fans);
    // Having no fan chip is a successful reading with an empty list. Without this line the
    // fallback would report it as an answer to another question.
    if (std::holds_alternative<sensors::NoFanChip>(*result)) return Reply::value({});
  }
  return other_reply<std::vector<sensors::BoardFan>>(result);
}

HelperReply<FramesCountable> counting_reply(const sensors::AskResult& result) {
  if (result && std::holds_alternative<sensors::Counting>(*result)) return HelperReply<FramesCountable>::value({});
  return other_reply<FramesCountable>(result);
}

HelperReply<GameFps> frames_reply(const sensors::AskResult& result, std::string app) {
  if (result) {
    if (auto* frames = std::get_if<sensors::Frames>(&*result)) {
      return HelperReply<GameFps>::value(GameFps{std::move(app), frames->fps, frames->fps_low});
    }
    // This has to come before the fallback, which does not know NoFrames and would turn a quiet
    // moment into a failure.
    if (std::holds_alternative<sensors::NoFrames>(*result)) return HelperReply<GameFps>::nothing_yet();
  }
  return other_reply<GameFps>(result);
}

}  // namespace brivane_core::companion::readings
