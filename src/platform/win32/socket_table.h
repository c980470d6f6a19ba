// What Windows tells of its TCP sockets and of the processes that hold them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/socket_owner.h"

namespace vorbelune {

enum class TcpTableKind { listeners, connections };

// The sockets of both address families, `owner` being the holding process's
// id; nothing when the system would not give the table.
std::optional<std::vector<TcpRow>> tcpTable(TcpTableKind kind);

// What can be learnt of the process `id`: its token's user against ours, its
// session against ours.
ProcessFacts processFacts(std::uint64_t id);

}  // namespace vorbelune
