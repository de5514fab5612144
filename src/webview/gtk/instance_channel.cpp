#include "webview/gtk/instance_channel.h"

#include <gio/gio.h>
#include <glib-unix.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

#include "system/file_descriptor.h"
#include "system/os_error.h"
#include "webview/gtk/process_end.h"

namespace vorlan::webview::gtk {
namespace {

using Clock = std::chrono::steady_clock;
using Kind = PresentAskFailure::Kind;

constexpr std::size_t kMaxStartupIdBytes = 255;
// "present " and the startup id: one packet of the socket.
constexpr std::string_view kRequestHead = "present ";
constexpr std::size_t kMaxRequestBytes = 8 + kMaxStartupIdBytes;
// The outcome, a NUL and the detail: one packet of the socket.
constexpr std::size_t kMaxAnswerBytes = 16 + kMaxAnswerDetailBytes;

// The listener holds at most this many connections at once, each until its request has come or
// its time is up; the rest wait in the socket's queue. A few descriptors, whatever another process
// of the user's holds open.
constexpr int kMaxConnections = 8;
constexpr guint kRequestTimeoutMs = 5000;
// How long the listener stops accepting when the process is out of descriptors, and after a
// connection from another user (only possible in the abstract namespace), so that neither makes
// its main thread spin.
constexpr guint kOutOfDescriptorsPauseMs = 1000;
constexpr guint kStrangerPauseMs = 50;
// How often a start tries again to connect while the listener's queue is full.
constexpr std::chrono::milliseconds kConnectAgain{20};

// --- What both ways carry ---

std::string_view outcome_text(PresentOutcome outcome) {
  switch (outcome) {
    case PresentOutcome::presented:
      return "presented";
    case PresentOutcome::starting:
      return "starting";
    case PresentOutcome::ending:
      return "ending";
  }
  return "presented";
}

std::optional<PresentOutcome> outcome_of(std::string_view text) {
  for (auto outcome :
       {PresentOutcome::presented, PresentOutcome::starting, PresentOutcome::ending}) {
    if (text == outcome_text(outcome)) return outcome;
  }
  return std::nullopt;
}

// What a request says of its startup id, if it is one that the window system could have made.
std::string_view checked_startup_id(std::string_view id) {
  const bool plain = std::ranges::all_of(id, [](char c) { return c > 0x20 && c < 0x7F; });
  return plain && id.size() <= kMaxStartupIdBytes ? id : std::string_view();
}

// The detail cut to what an answer may carry: at most kMaxAnswerDetailBytes, up to a NUL.
std::string_view checked_detail(std::string_view detail) {
  return detail.substr(0, std::min({detail.size(), kMaxAnswerDetailBytes, detail.find('\0')}));
}

struct Listener {
  PresentHandler handler;
  int socket = -1;      // the listening socket, or -1
  guint accepting = 0;  // the watch on it, while it accepts
  guint resuming = 0;   // the timeout that lets it accept again, while one is due
  int connections = 0;  // those held, waiting for their request
};

PresentAnswer answer(const Listener& listener, std::string_view startup_id) {
  PresentAnswer answer =
      guard_callback([&] { return listener.handler(checked_startup_id(startup_id)); });
  answer.detail = std::string(checked_detail(answer.detail));
  return answer;
}

// --- The session bus ---

// The user's session bus, when it has one that runs: GLib would otherwise start one through
// dbus-launch, which writes into the home folder.
GDBusConnection* session_bus(std::string& why) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  bool known = address != nullptr && address[0] != '\0';
  if (!known) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat status {};
    known = runtime != nullptr && runtime[0] == '/' &&
            ::stat((std::string(runtime) + "/bus").c_str(), &status) == 0 &&
            S_ISSOCK(status.st_mode);
  }
  if (!known) {
    why = "there is no session bus";
    return nullptr;
  }
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    why = std::string("the session bus cannot be reached: ") + error->message;
    g_error_free(error);
  }
  return bus;
}

std::string bus_name(const InstanceAddress& address) {
  return address.app_identifier + "." + channel_name(address.folder);
}

std::string object_path(const InstanceAddress& address) {
  std::string path = "/" + address.app_identifier + "/Instance";
  std::ranges::replace(path, '.', '/');
  return path;
}

// The object's path, kept for the life of the process: the bus filter reads it on GDBus's thread.
const std::string& object_path_text(const InstanceAddress& address) {
  static const std::string path = object_path(address);
  return path;
}

std::string interface_name(const InstanceAddress& address) {
  return address.app_identifier + ".Instance";
}

void on_bus_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                 GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  const gchar* startup_id = nullptr;
  g_variant_get(parameters, "(&s)", &startup_id);
  const PresentAnswer reply = answer(*static_cast<Listener*>(data), startup_id);
  g_dbus_method_invocation_return_value(
      invocation, g_variant_new("(ss)", std::string(outcome_text(reply.outcome)).c_str(),
                                reply.detail.c_str()));
}

constexpr GDBusInterfaceVTable kBusCalls = {on_bus_call, nullptr, nullptr, {}};

// On GDBus's own thread, before a message reaches the main thread: a call to the object whose body
// is larger than any request is passed on with an empty startup id, so that the main thread never
// reads or keeps it (the socket's packets are bounded the same way).
GDBusMessage* bound_requests(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                             gpointer data) {
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    return message;
  }
  const char* path = g_dbus_message_get_path(message);
  GVariant* body = g_dbus_message_get_body(message);
  if (path == nullptr || std::string_view(path) != static_cast<const char*>(data) ||
      body == nullptr || g_variant_get_size(body) <= kMaxRequestBytes) {
    return message;
  }
  GError* error = nullptr;
  GDBusMessage* bounded = g_dbus_message_copy(message, &error);
  g_object_unref(message);
  if (bounded == nullptr) {
    g_error_free(error);
    return nullptr;  // dropped: the caller's time runs out
  }
  g_dbus_message_set_body(bounded, g_variant_new("(s)", ""));
  return bounded;
}

// The name that the bus daemon answers RequestName with.
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kAlreadyOwner = 4;
constexpr guint32 kExists = 3;
constexpr guint32 kDoNotQueue = 0x4;

// The bus name, the object and the connection, while they are held.
struct BusClaim {
  Claim claim;
  GDBusConnection* bus = nullptr;
  guint registered = 0;
};

void let_go(BusClaim& held, const InstanceAddress& address) {
  if (held.bus == nullptr) return;
  GVariant* released = g_dbus_connection_call_sync(
      held.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "ReleaseName", g_variant_new("(s)", bus_name(address).c_str()), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (released != nullptr) g_variant_unref(released);
  g_dbus_connection_unregister_object(held.bus, held.registered);
  g_object_unref(held.bus);
  held.bus = nullptr;
}

BusClaim claim_on_bus(const InstanceAddress& address, Listener* listener) {
  std::string why;
  GDBusConnection* bus = session_bus(why);
  if (bus == nullptr)
    return {.claim = {.taken = false, .unheard = why}, .bus = nullptr, .registered = 0};

  const std::string interface = interface_name(address);
  const std::string xml = "<node><interface name='" + interface +
                          "'><method name='Present'><arg type='s' name='startup_id' "
                          "direction='in'/><arg type='s' name='outcome' direction='out'/>"
                          "<arg type='s' name='detail' direction='out'/>"
                          "</method></interface></node>";
  GError* error = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml.c_str(), &error);
  if (node == nullptr) {
    why = std::string("the bus interface cannot be read: ") + error->message;
    g_error_free(error);
    g_object_unref(bus);
    return {.claim = {.taken = false, .unheard = why}, .bus = nullptr, .registered = 0};
  }
  const guint registered =
      g_dbus_connection_register_object(bus, object_path(address).c_str(), node->interfaces[0],
                                        &kBusCalls, listener, nullptr, &error);
  g_dbus_node_info_unref(node);
  if (registered == 0) {
    why = std::string("the bus object cannot be registered: ") + error->message;
    g_error_free(error);
    g_object_unref(bus);
    return {.claim = {.taken = false, .unheard = why}, .bus = nullptr, .registered = 0};
  }

  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", bus_name(address).c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  guint32 owner = 0;
  if (reply == nullptr) {
    why = std::string("the bus name cannot be taken: ") + error->message;
    g_error_free(error);
  } else {
    g_variant_get(reply, "(u)", &owner);
    g_variant_unref(reply);
  }
  if (owner == kPrimaryOwner || owner == kAlreadyOwner) {
    return {.claim = {}, .bus = bus, .registered = registered};
  }
  g_dbus_connection_unregister_object(bus, registered);
  g_object_unref(bus);
  if (owner == kExists)
    return {.claim = {.taken = true, .unheard = {}}, .bus = nullptr, .registered = 0};
  if (reply != nullptr) why = "the bus name was not given (answer " + std::to_string(owner) + ")";
  return {.claim = {.taken = false, .unheard = why}, .bus = nullptr, .registered = 0};
}

// --- The socket ---

struct SocketAddress {
  sockaddr_un address{};
  socklen_t length = 0;
  // In the user's runtime folder (a file), not in the abstract namespace.
  bool private_file = false;
  std::string file;
};

// Whether the user's runtime folder is one that only the user may enter, so that no one else can
// reach a socket in it, nor put one at its name.
std::optional<std::string> closed_runtime_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') return std::nullopt;
  struct stat status {};
  if (::lstat(runtime, &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() ||
      (status.st_mode & 077) != 0) {
    return std::nullopt;
  }
  return runtime;
}

// A file in the closed runtime folder where there is one (and the name fits), else a name in the
// abstract namespace, which vanishes with the last socket bound to it and holds the user's id.
std::expected<SocketAddress, std::string> socket_address(const InstanceAddress& address) {
  SocketAddress socket;
  socket.address.sun_family = AF_UNIX;
  const std::string name = channel_name(address.folder);
  if (auto runtime = closed_runtime_folder()) {
    const std::string file = *runtime + "/" + address.app_identifier + "." + name;
    if (file.size() < sizeof(socket.address.sun_path)) {
      std::memcpy(socket.address.sun_path, file.c_str(), file.size() + 1);
      socket.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + file.size() + 1);
      socket.private_file = true;
      socket.file = file;
      return socket;
    }
  }
  const std::string abstract =
      address.app_identifier + "/" + std::to_string(::geteuid()) + "/" + name;
  if (1 + abstract.size() > sizeof(socket.address.sun_path)) {
    return std::unexpected(std::string("the socket's name is too long"));
  }
  std::memcpy(socket.address.sun_path + 1, abstract.data(), abstract.size());
  socket.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + abstract.size());
  return socket;
}

const sockaddr* as_sockaddr(const SocketAddress& socket) {
  return reinterpret_cast<const sockaddr*>(&socket.address);
}

bool peer_is_this_user(int fd) {
  ucred peer{};
  socklen_t length = sizeof(peer);
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::geteuid();
}

system::FileDescriptor new_socket() {
  return system::FileDescriptor(
      ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
}

void accept_again(Listener* listener);

void pause_accepting(Listener* listener, guint milliseconds) {
  if (listener->accepting != 0) g_source_remove(listener->accepting);
  listener->accepting = 0;
  if (listener->resuming != 0) return;
  listener->resuming = g_timeout_add(
      milliseconds,
      [](gpointer data) {
        auto* paused = static_cast<Listener*>(data);
        paused->resuming = 0;
        accept_again(paused);
        return G_SOURCE_REMOVE;
      },
      listener);
}

struct Connection {
  system::FileDescriptor fd;
  Listener* listener;
  guint watch = 0;
  guint timeout = 0;
};

// Ends a connection, whichever of its sources came first, and lets the listener accept again.
void let_go(Connection* connection) {
  if (connection->watch != 0) g_source_remove(connection->watch);
  if (connection->timeout != 0) g_source_remove(connection->timeout);
  Listener* listener = connection->listener;
  delete connection;
  --listener->connections;
  if (listener->accepting == 0 && listener->resuming == 0) accept_again(listener);
}

gboolean on_request(gint fd, GIOCondition, gpointer data) {
  auto* connection = static_cast<Connection*>(data);
  char request[kMaxRequestBytes + 1];
  const ssize_t got = ::recv(fd, request, sizeof(request), MSG_DONTWAIT);
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
  const std::string_view text(request, got > 0 ? static_cast<std::size_t>(got) : 0);
  if (text.starts_with(kRequestHead) && text.size() <= kMaxRequestBytes) {
    const PresentAnswer reply = answer(*connection->listener, text.substr(kRequestHead.size()));
    std::string packet(outcome_text(reply.outcome));
    packet += '\0';
    packet += reply.detail;
    ::send(fd, packet.data(), packet.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  connection->watch = 0;  // removed by the return below
  let_go(connection);
  return G_SOURCE_REMOVE;
}

gboolean on_connection(gint fd, GIOCondition, gpointer data) {
  auto* listener = static_cast<Listener*>(data);
  while (listener->connections < kMaxConnections) {
    system::FileDescriptor accepted(::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!accepted.is_open()) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EAGAIN) return G_SOURCE_CONTINUE;
      // Out of descriptors (EMFILE, ENFILE) or memory: the connection stays queued; try again
      // later instead of being called at once for it again.
      listener->accepting = 0;
      pause_accepting(listener, kOutOfDescriptorsPauseMs);
      return G_SOURCE_REMOVE;
    }
    if (!peer_is_this_user(accepted.get())) {
      listener->accepting = 0;
      pause_accepting(listener, kStrangerPauseMs);
      return G_SOURCE_REMOVE;
    }
    auto* connection = new Connection{std::move(accepted), listener};
    ++listener->connections;
    connection->watch = g_unix_fd_add(connection->fd.get(),
                                      static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                      on_request, connection);
    connection->timeout = g_timeout_add(
        kRequestTimeoutMs,
        [](gpointer state) {
          auto* late = static_cast<Connection*>(state);
          late->timeout = 0;  // removed by the return below
          let_go(late);
          return G_SOURCE_REMOVE;
        },
        connection);
  }
  // As many as it holds: the rest wait in the queue until one is let go.
  listener->accepting = 0;
  return G_SOURCE_REMOVE;
}

void accept_again(Listener* listener) {
  if (listener->accepting == 0 && listener->connections < kMaxConnections) {
    listener->accepting = g_unix_fd_add(listener->socket, G_IO_IN, on_connection, listener);
  }
}

enum class Probe { nobody, ours, someone_else, unknown };

// Who, if anyone, listens at `name` now. Never waits.
Probe probe(const SocketAddress& name) {
  system::FileDescriptor fd = new_socket();
  if (!fd.is_open()) return Probe::unknown;
  if (::connect(fd.get(), as_sockaddr(name), name.length) == 0) {
    return peer_is_this_user(fd.get()) ? Probe::ours : Probe::someone_else;
  }
  if (errno == ECONNREFUSED || errno == ENOENT) return Probe::nobody;
  // A full queue: in the closed runtime folder only the user's own programs listen.
  if (errno == EAGAIN && name.private_file) return Probe::ours;
  return Probe::unknown;
}

Claim claim_socket(const InstanceAddress& address, Listener* listener) {
  auto name = socket_address(address);
  if (!name) return {.taken = false, .unheard = name.error()};
  system::FileDescriptor fd = new_socket();
  if (!fd.is_open())
    return {.taken = false, .unheard = system::os_error_text("cannot make the socket", errno)};
  bool bound = ::bind(fd.get(), as_sockaddr(*name), name->length) == 0;
  if (!bound && errno == EADDRINUSE) {
    switch (probe(*name)) {
      case Probe::ours:
        return {.taken = true, .unheard = {}};
      case Probe::nobody:
        // What a program that ended left in the runtime folder (the abstract name goes by
        // itself): the name is free.
        if (name->private_file && ::unlink(name->file.c_str()) == 0) {
          bound = ::bind(fd.get(), as_sockaddr(*name), name->length) == 0;
        }
        break;
      case Probe::someone_else:
        return {.taken = false, .unheard = "another user holds the socket's name"};
      case Probe::unknown:
        break;
    }
    if (!bound) errno = EADDRINUSE;
  }
  if (!bound)
    return {.taken = false, .unheard = system::os_error_text("cannot name the socket", errno)};
  if (::listen(fd.get(), 16) != 0) {
    return {.taken = false, .unheard = system::os_error_text("cannot listen on the socket", errno)};
  }
  // The socket is held for the life of the process.
  listener->socket = fd.release();
  accept_again(listener);
  return {};
}

// --- Asking ---

using Asked = std::expected<PresentAnswer, PresentAskFailure>;

Asked failed(Kind kind, std::string why) {
  return std::unexpected(PresentAskFailure{kind, std::move(why)});
}

int milliseconds_until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, 1 << 30));
}

Asked answer_of(std::string_view outcome, std::string_view detail, std::string_view way) {
  auto known = outcome_of(outcome);
  if (!known)
    return failed(Kind::no_answer, "the answer over " + std::string(way) + " is not one of ours");
  return PresentAnswer{*known, std::string(checked_detail(detail))};
}

// Nothing when nobody owns the name on the bus.
std::optional<Asked> ask_over_bus(GDBusConnection* bus, const InstanceAddress& address,
                                  std::string_view startup_id, Clock::time_point deadline) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, bus_name(address).c_str(), object_path(address).c_str(), interface_name(address).c_str(),
      "Present", g_variant_new("(s)", std::string(startup_id).c_str()), G_VARIANT_TYPE("(ss)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, std::max(1, milliseconds_until(deadline)), nullptr, &error);
  if (reply == nullptr) {
    std::optional<Asked> asked;
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT)) {
      asked = std::nullopt;
    } else if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
      asked = failed(Kind::timed_out, "");
    } else if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY)) {
      // It left the bus (it ended) before it answered.
      asked = failed(Kind::gone, std::string("over the session bus: ") + error->message);
    } else {
      asked = failed(Kind::no_answer, std::string("over the session bus: ") + error->message);
    }
    g_error_free(error);
    return asked;
  }
  const gchar* outcome = nullptr;
  const gchar* detail = nullptr;
  g_variant_get(reply, "(&s&s)", &outcome, &detail);
  Asked asked = answer_of(outcome, detail, "the session bus");
  g_variant_unref(reply);
  return asked;
}

// Waits until `fd` is ready for `events`, or the deadline: false then.
bool wait_until(int fd, short events, Clock::time_point deadline) {
  pollfd ready{.fd = fd, .events = events, .revents = 0};
  while (true) {
    const int polled = ::poll(&ready, 1, milliseconds_until(deadline));
    if (polled > 0) return true;
    if (polled == 0) return false;
    if (errno != EINTR) return true;  // the call that follows says what went wrong
  }
}

bool ended_connection(int error) {
  return error == EPIPE || error == ECONNRESET || error == ENOTCONN;
}

Asked ask_over_socket(const InstanceAddress& address, std::string_view startup_id,
                      Clock::time_point deadline) {
  auto name = socket_address(address);
  if (!name) return failed(Kind::no_answer, name.error());
  system::FileDescriptor fd = new_socket();
  if (!fd.is_open())
    return failed(Kind::no_answer, system::os_error_text("cannot make a socket", errno));
  // Non-blocking: with the listener's queue full, connect would otherwise wait without an end.
  while (::connect(fd.get(), as_sockaddr(*name), name->length) != 0) {
    const int error = errno;
    if (error == EINTR) continue;
    if (error == ECONNREFUSED || error == ENOENT) {
      return failed(Kind::nobody_listens, system::os_error_text("over the socket", error));
    }
    if (error != EAGAIN)
      return failed(Kind::no_answer, system::os_error_text("over the socket", error));
    if (Clock::now() >= deadline) return failed(Kind::timed_out, "");
    std::this_thread::sleep_for(std::min<Clock::duration>(kConnectAgain, deadline - Clock::now()));
  }
  if (!peer_is_this_user(fd.get())) {
    return failed(Kind::nobody_listens, "the socket that answers is another user's");
  }
  const std::string request = std::string(kRequestHead) + std::string(startup_id);
  while (::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL) < 0) {
    const int error = errno;
    if (ended_connection(error))
      return failed(Kind::gone, "it closed the socket without an answer");
    if (error != EAGAIN && error != EINTR) {
      return failed(Kind::no_answer, system::os_error_text("over the socket", error));
    }
    if (!wait_until(fd.get(), POLLOUT, deadline)) return failed(Kind::timed_out, "");
  }
  if (!wait_until(fd.get(), POLLIN, deadline)) return failed(Kind::timed_out, "");
  char reply[kMaxAnswerBytes];
  const ssize_t got = ::recv(fd.get(), reply, sizeof(reply), MSG_DONTWAIT);
  if (got == 0 || (got < 0 && ended_connection(errno))) {
    return failed(Kind::gone, "it closed the socket without an answer");
  }
  if (got < 0) return failed(Kind::no_answer, system::os_error_text("over the socket", errno));
  const std::string_view text(reply, static_cast<std::size_t>(got));
  const std::size_t end = text.find('\0');
  if (end == std::string_view::npos)
    return failed(Kind::no_answer, "the answer over the socket is not one of ours");
  return answer_of(text.substr(0, end), text.substr(end + 1), "the socket");
}

}  // namespace

std::string channel_name(const std::filesystem::path& folder) {
  const std::string path = folder.string();
  gchar* digest = g_compute_checksum_for_data(
      G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(path.data()), path.size());
  std::string name = "Folder_" + std::string(digest, 32);
  g_free(digest);
  return name;
}

Claim claim_and_listen(const InstanceAddress& address, PresentHandler handler) {
  auto listener = std::make_unique<Listener>(Listener{.handler = std::move(handler)});
  BusClaim bus = claim_on_bus(address, listener.get());
  if (bus.claim.taken) return bus.claim;
  Claim socket = claim_socket(address, listener.get());
  if (socket.taken) {
    // Held on the socket by a program that has no bus, or another: this one must not run.
    let_go(bus, address);
    return socket;
  }
  if (bus.bus != nullptr) {
    // The filter, the object, the name and the connection stay for the life of the process.
    g_dbus_connection_add_filter(bus.bus, bound_requests,
                                 const_cast<char*>(object_path_text(address).c_str()), nullptr);
  }
  listener.release();  // answers for the life of the process
  if (bus.claim.unheard.empty() || socket.unheard.empty()) return {};
  return {
      .taken = false,
      .unheard = "on the session bus: " + bus.claim.unheard + "; on a socket: " + socket.unheard};
}

struct PresentAsker::Ways {
  GDBusConnection* bus = nullptr;
};

PresentAsker::PresentAsker(InstanceAddress address)
    : address_(std::move(address)), ways_(std::make_unique<Ways>()) {
  std::string why;
  ways_->bus = session_bus(why);
}

PresentAsker::~PresentAsker() {
  if (ways_->bus != nullptr) g_object_unref(ways_->bus);
}

std::expected<PresentAnswer, PresentAskFailure> PresentAsker::ask(std::string_view startup_id,
                                                                  Clock::time_point deadline) {
  startup_id = checked_startup_id(startup_id);
  if (ways_->bus != nullptr) {
    if (auto asked = ask_over_bus(ways_->bus, address_, startup_id, deadline)) return *asked;
  }
  return ask_over_socket(address_, startup_id, deadline);
}

}  // namespace vorlan::webview::gtk
