/*
 * Joins two sources into one list: the board's fans, asked of the sensors helper, and the graphics
 * fans, read from an optional source. The board comes first because a reply without a value ends
 * the reading before the graphics source is touched.
 */
#include "core/src/companion/readings/fans.h"

namespace brivane_core::companion::readings {
namespace {

FansKind kind_of(sensors::FanHeader header) {
  switch (header) {
    case sensors::FanHeader::Cpu: return FansKind::Cpu;
    case sensors::FanHeader::Case: return FansKind::Case;
  }
  // Reached by a header value that matches no case above.
  return FansKind::Other;
}

}  // namespace

boost::asio::awaitable<HelperReply<std::vector<Fans>>> sample_fans(const sensors::SensorsClient& client,
                                                                   GpuFanSource* gpu_fans) {
  using Reply = HelperReply<std::vector<Fans>>;
  // Named before the co_await (runtime/await_rule.h).
  auto asking = client.ask_with_limit("fans");
  auto board = fans_reply(co_await std::move(asking));
  if (!board.has_value()) co_return board.template without_value<std::vector<Fans>>();

  std::vector<Fans> fans;
  fans.reserve(board->size());
  for (const auto& fan : *board) fans.push_back(Fans{kind_of(fan.header), fan.rpm});
  if (gpu_fans != nullptr) {
    for (const auto& speed : gpu_fans->fan_speeds()) fans.push_back(Fans{FansKind::Gpu, speed});
  }
  // Judged only after both sources, so a board without fans does not hide graphics fans.
  if (fans.empty()) co_return Reply::unsupported("neither the board nor a graphics processor here gives a fan");
  co_return Reply::value(std::move(fans));
}

}  // namespace brivane_core::companion::readings
