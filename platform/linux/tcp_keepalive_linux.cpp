/*
 * Turns on TCP keepalive for one socket and sets its idle time, probe interval and probe count.
 */
#include "platform/tcp_keepalive.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace brivane_platform {

bool set_tcp_keepalive(int descriptor, const KeepaliveTiming& timing) {
  const int on = 1;
  const int idle = static_cast<int>(timing.idle.count());
  const int interval = static_cast<int>(timing.interval.count());
  const int probes = timing.probes;
  bool ok = setsockopt(descriptor, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0;
  // The call stands before `&& ok`, so it still runs after an earlier option failed, while one
  // failure is enough to make the result false.
  ok = setsockopt(descriptor, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) == 0 && ok;
  ok = setsockopt(descriptor, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) == 0 && ok;
  ok = setsockopt(descriptor, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes) == 0 && ok;
  return ok;
}

}  // namespace brivane_platform
