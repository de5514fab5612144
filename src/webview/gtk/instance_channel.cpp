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
#include <utility>

#include "system/file_descriptor.h"
#include "system/os_error.h"
#include "webview/gtk/process_end.h"

namespace vorlan::webview::gtk {
namespace {

constexpr std::size_t kMaxStartupIdBytes = 255;
// "present " and the startup id: one packet of the socket.
constexpr std::string_view kRequestHead = "present ";
constexpr std::size_t kMaxRequestBytes = 8 + kMaxStartupIdBytes;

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

struct Listener {
  PresentHandler handler;
};

PresentOutcome answer(const Listener& listener, std::string_view startup_id) {
  return guard_callback([&] { return listener.handler(checked_startup_id(startup_id)); });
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
  return address.app_identifier + "." + address.folders;
}

std::string object_path(const InstanceAddress& address) {
  std::string path = "/" + address.app_identifier + "/Instance";
  std::ranges::replace(path, '.', '/');
  return path;
}

std::string interface_name(const InstanceAddress& address) {
  return address.app_identifier + ".Instance";
}

void on_bus_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                 GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  const gchar* startup_id = nullptr;
  g_variant_get(parameters, "(&s)", &startup_id);
  const PresentOutcome outcome = answer(*static_cast<Listener*>(data), startup_id);
  g_dbus_method_invocation_return_value(
      invocation, g_variant_new("(s)", std::string(outcome_text(outcome)).c_str()));
}

constexpr GDBusInterfaceVTable kBusCalls = {on_bus_call, nullptr, nullptr, {}};

std::expected<void, std::string> listen_on_bus(const InstanceAddress& address, Listener* listener) {
  std::string why;
  GDBusConnection* bus = session_bus(why);
  if (bus == nullptr) return std::unexpected(why);

  const std::string interface = interface_name(address);
  const std::string xml = "<node><interface name='" + interface +
                          "'><method name='Present'><arg type='s' name='startup_id' "
                          "direction='in'/><arg type='s' name='outcome' direction='out'/>"
                          "</method></interface></node>";
  GError* error = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml.c_str(), &error);
  if (node == nullptr) {
    why = std::string("the bus interface cannot be read: ") + error->message;
    g_error_free(error);
    return std::unexpected(why);
  }
  // The registration, the node and the connection stay for the life of the process.
  const guint registered =
      g_dbus_connection_register_object(bus, object_path(address).c_str(), node->interfaces[0],
                                        &kBusCalls, listener, nullptr, &error);
  g_dbus_node_info_unref(node);
  if (registered == 0) {
    why = std::string("the bus object cannot be registered: ") + error->message;
    g_error_free(error);
    return std::unexpected(why);
  }

  // Only the program that holds the folders' lock asks for the name, so one that has it still is
  // ending: the name is taken over from it (or, should it not allow that, given to this one as it
  // leaves the bus).
  constexpr guint32 kAllowReplacement = 0x1;
  constexpr guint32 kReplaceExisting = 0x2;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", bus_name(address).c_str(), kAllowReplacement | kReplaceExisting),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (reply == nullptr) {
    why = std::string("the bus name cannot be taken: ") + error->message;
    g_error_free(error);
    g_dbus_connection_unregister_object(bus, registered);
    return std::unexpected(why);
  }
  g_variant_unref(reply);
  return {};
}

// --- The socket ---

struct SocketAddress {
  sockaddr_un address{};
  socklen_t length = 0;
};

// In the abstract namespace: the name vanishes with the last socket bound to it, leaves no file,
// and holds the user's id so that users never meet.
std::expected<SocketAddress, std::string> socket_address(const InstanceAddress& address) {
  const std::string name =
      address.app_identifier + "/" + std::to_string(::geteuid()) + "/" + address.folders;
  SocketAddress socket;
  socket.address.sun_family = AF_UNIX;
  if (1 + name.size() > sizeof(socket.address.sun_path)) {
    return std::unexpected(std::string("the socket's name is too long"));
  }
  std::memcpy(socket.address.sun_path + 1, name.data(), name.size());
  socket.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return socket;
}

bool peer_is_this_user(int fd) {
  ucred peer{};
  socklen_t length = sizeof(peer);
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::geteuid();
}

struct Connection {
  system::FileDescriptor fd;
  Listener* listener;
};

gboolean on_request(gint fd, GIOCondition, gpointer data) {
  const auto* connection = static_cast<Connection*>(data);
  char request[kMaxRequestBytes + 1];
  const ssize_t got = ::recv(fd, request, sizeof(request), MSG_DONTWAIT);
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
  const std::string_view text(request, got > 0 ? static_cast<std::size_t>(got) : 0);
  if (text.starts_with(kRequestHead) && text.size() <= kMaxRequestBytes) {
    const std::string_view reply =
        outcome_text(answer(*connection->listener, text.substr(kRequestHead.size())));
    ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  return G_SOURCE_REMOVE;  // closes the connection
}

gboolean on_connection(gint fd, GIOCondition, gpointer data) {
  while (true) {
    system::FileDescriptor connection(
        ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!connection.is_open()) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return G_SOURCE_CONTINUE;  // none left (EAGAIN), or none to be had now (EMFILE)
    }
    if (!peer_is_this_user(connection.get())) continue;
    const int watched = connection.get();
    g_unix_fd_add_full(G_PRIORITY_DEFAULT, watched,
                       static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_request,
                       new Connection{std::move(connection), static_cast<Listener*>(data)},
                       [](gpointer state) { delete static_cast<Connection*>(state); });
  }
}

std::expected<void, std::string> listen_on_socket(const InstanceAddress& address,
                                                  Listener* listener) {
  auto name = socket_address(address);
  if (!name) return std::unexpected(name.error());
  system::FileDescriptor fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.is_open()) return std::unexpected(system::os_error_text("cannot make the socket", errno));
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&name->address), name->length) != 0) {
    return std::unexpected(system::os_error_text("cannot name the socket", errno));
  }
  if (::listen(fd.get(), 16) != 0) {
    return std::unexpected(system::os_error_text("cannot listen on the socket", errno));
  }
  // The socket is held for the life of the process.
  g_unix_fd_add(fd.release(), G_IO_IN, on_connection, listener);
  return {};
}

// --- Asking ---

using Asked = std::expected<PresentOutcome, PresentAskFailure>;

Asked failed(std::string why, bool nobody_listens = false) {
  return std::unexpected(PresentAskFailure{nobody_listens, std::move(why)});
}

Asked answer_of(std::string_view text, std::string_view way) {
  if (auto outcome = outcome_of(text)) return *outcome;
  return failed("the answer over " + std::string(way) + " is not one of ours");
}

std::string silence(std::chrono::milliseconds patience) {
  return "it did not answer within " +
         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(patience).count()) + " s";
}

// Nothing when nobody owns the name on the bus.
std::optional<Asked> ask_over_bus(GDBusConnection* bus, const InstanceAddress& address,
                                  std::string_view startup_id, std::chrono::milliseconds patience) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, bus_name(address).c_str(), object_path(address).c_str(), interface_name(address).c_str(),
      "Present", g_variant_new("(s)", std::string(startup_id).c_str()), G_VARIANT_TYPE("(s)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<gint>(patience.count()), nullptr, &error);
  if (reply == nullptr) {
    const bool nobody = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
                        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT);
    std::string why = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)
                          ? silence(patience)
                          : std::string("over the session bus: ") + error->message;
    g_error_free(error);
    if (nobody) return std::nullopt;
    return failed(std::move(why));
  }
  const gchar* text = nullptr;
  g_variant_get(reply, "(&s)", &text);
  Asked asked = answer_of(text, "the session bus");
  g_variant_unref(reply);
  return asked;
}

Asked ask_over_socket(const InstanceAddress& address, std::string_view startup_id,
                      std::chrono::milliseconds patience) {
  auto name = socket_address(address);
  if (!name) return failed(name.error());
  system::FileDescriptor fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (!fd.is_open()) return failed(system::os_error_text("cannot make a socket", errno));
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&name->address), name->length) != 0) {
    const int error = errno;
    return failed(system::os_error_text("over the socket", error), error == ECONNREFUSED);
  }
  if (!peer_is_this_user(fd.get())) {
    return failed("the socket that answers is another user's");
  }
  const std::string request = std::string(kRequestHead) + std::string(startup_id);
  if (::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL) < 0) {
    return failed(system::os_error_text("over the socket", errno));
  }
  pollfd ready{.fd = fd.get(), .events = POLLIN, .revents = 0};
  int polled;
  do {
    polled = ::poll(&ready, 1, static_cast<int>(patience.count()));
  } while (polled < 0 && errno == EINTR);
  if (polled == 0) return failed(silence(patience));
  char reply[16];
  const ssize_t got = ::recv(fd.get(), reply, sizeof(reply), 0);
  if (got <= 0) return failed("it closed the socket without an answer");
  return answer_of(std::string_view(reply, static_cast<std::size_t>(got)), "the socket");
}

}  // namespace

std::expected<void, std::string> listen_for_present_requests(const InstanceAddress& address,
                                                             PresentHandler handler) {
  // Answers for the life of the process.
  auto* listener = new Listener{std::move(handler)};
  auto bus = listen_on_bus(address, listener);
  auto socket = listen_on_socket(address, listener);
  if (bus || socket) return {};
  return std::unexpected("on the session bus: " + bus.error() + "; on a socket: " + socket.error());
}

std::expected<PresentOutcome, PresentAskFailure> ask_to_present(
    const InstanceAddress& address, std::string_view startup_id,
    std::chrono::milliseconds patience) {
  startup_id = checked_startup_id(startup_id);
  std::string why;
  if (GDBusConnection* bus = session_bus(why)) {
    auto asked = ask_over_bus(bus, address, startup_id, patience);
    g_object_unref(bus);
    if (asked) return *asked;
  }
  return ask_over_socket(address, startup_id, patience);
}

}  // namespace vorlan::webview::gtk
