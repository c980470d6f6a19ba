// winsock2.h must come before windows.h, and both before the IP helper's headers.
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <ws2ipdef.h>

#include <algorithm>
#include <memory>

#include "platform/win32/socket_table.h"

namespace vorbelune {
namespace {

// The rows keep a port in network byte order in the low 16 bits.
std::uint16_t portOf(DWORD field) { return static_cast<std::uint16_t>((field & 0xff) << 8 | (field >> 8 & 0xff)); }

TcpEndpoint ipv6Endpoint(const UCHAR (&address)[16], DWORD port) {
  TcpEndpoint endpoint;
  std::copy(std::begin(address), std::end(address), endpoint.address.begin());
  endpoint.port = portOf(port);
  return endpoint;
}

// The table can grow between asking its size and reading it: asked again then.
std::optional<std::vector<unsigned char>> rawTable(ULONG family, TCP_TABLE_CLASS table_class) {
  std::vector<unsigned char> buffer(16 * 1024);
  for (int attempt = 0; attempt < 8; ++attempt) {
    DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD result = GetExtendedTcpTable(buffer.data(), &size, FALSE, family, table_class, 0);
    if (result == NO_ERROR) return buffer;
    if (result != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
    buffer.resize(size + 4096);
  }
  return std::nullopt;
}

void addIpv4Rows(const std::vector<unsigned char>& raw, std::vector<TcpRow>* rows) {
  const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(raw.data());
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    const MIB_TCPROW_OWNER_PID& row = table->table[i];
    // The address is in network byte order: its first byte in memory comes first.
    const auto* local = reinterpret_cast<const unsigned char*>(&row.dwLocalAddr);
    const auto* remote = reinterpret_cast<const unsigned char*>(&row.dwRemoteAddr);
    const auto host_order = [](const unsigned char* b) {
      return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
    };
    rows->push_back(TcpRow{ipv4Endpoint(host_order(local), portOf(row.dwLocalPort)),
                           ipv4Endpoint(host_order(remote), portOf(row.dwRemotePort)),
                           row.dwState == MIB_TCP_STATE_LISTEN, row.dwOwningPid});
  }
}

void addIpv6Rows(const std::vector<unsigned char>& raw, std::vector<TcpRow>* rows) {
  const auto* table = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(raw.data());
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    const MIB_TCP6ROW_OWNER_PID& row = table->table[i];
    rows->push_back(TcpRow{ipv6Endpoint(row.ucLocalAddr, row.dwLocalPort),
                           ipv6Endpoint(row.ucRemoteAddr, row.dwRemotePort), row.dwState == MIB_TCP_STATE_LISTEN,
                           row.dwOwningPid});
  }
}

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// The user SID of a token, in a buffer that holds it.
std::optional<std::vector<unsigned char>> tokenUser(HANDLE token) {
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0) return std::nullopt;
  std::vector<unsigned char> buffer(size);
  if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return std::nullopt;
  return buffer;
}

std::optional<std::vector<unsigned char>> processUser(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return std::nullopt;
  const UniqueHandle hold(token);
  return tokenUser(token);
}

PSID sidOf(const std::vector<unsigned char>& user) {
  return reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
}

// This process's user and session do not change while it runs: asked once.
struct OurIdentity {
  std::optional<std::vector<unsigned char>> user = processUser(GetCurrentProcess());
  std::optional<DWORD> session = [] {
    DWORD id = 0;
    return ProcessIdToSessionId(GetCurrentProcessId(), &id) ? std::optional<DWORD>(id) : std::nullopt;
  }();
};

const OurIdentity& ourIdentity() {
  static const OurIdentity identity;
  return identity;
}

}  // namespace

std::optional<std::vector<TcpRow>> tcpTable(TcpTableKind kind) {
  const TCP_TABLE_CLASS table_class =
      kind == TcpTableKind::listeners ? TCP_TABLE_OWNER_PID_LISTENER : TCP_TABLE_OWNER_PID_CONNECTIONS;
  const std::optional<std::vector<unsigned char>> ipv4 = rawTable(AF_INET, table_class);
  if (!ipv4) return std::nullopt;
  std::vector<TcpRow> rows;
  addIpv4Rows(*ipv4, &rows);
  // A system without IPv6 has no such table: the IPv4 one tells all then.
  if (const std::optional<std::vector<unsigned char>> ipv6 = rawTable(AF_INET6, table_class)) {
    addIpv6Rows(*ipv6, &rows);
  }
  return rows;
}

ProcessFacts processFacts(std::uint64_t id) {
  ProcessFacts facts;
  const DWORD pid = static_cast<DWORD>(id);
  const OurIdentity& ours = ourIdentity();
  DWORD session = 0;
  if (ours.session && ProcessIdToSessionId(pid, &session)) facts.sameSession = session == *ours.session;
  const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return facts;
  const std::optional<std::vector<unsigned char>> user = processUser(process.get());
  if (user && ours.user) facts.sameUser = EqualSid(sidOf(*user), sidOf(*ours.user)) != FALSE;
  return facts;
}

}  // namespace vorbelune
