// A notification server for the tests. It owns org.freedesktop.Notifications on the session bus,
// answers GetServerInformation and GetCapabilities at once, and for each Notify prints one line:
//   Notify title=<title> body_characters=<N> body_end=<the body's last 8 characters>
// By default it takes every notification and never answers, as a wedged server does; with
// --answer it answers each at once, as a working one does; with --take-no-name it never takes the
// name, as a server that hangs while starting. It first prints
//   started by the session bus: yes|no
// (yes when the bus started it on demand). Its lines go to standard output, or to the file named
// after --log (a server started by the bus has no terminal of the test's). It runs until it is
// killed or its bus goes. With --slow-start it answers GetServerInformation only after 3 s and
// never answers GetCapabilities, as a server that stalls while the plugin starts; it prints
//   asked <method>
// as each of those two calls arrives.

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

// What main read from the command line.
bool answers = false;
bool takes_name = true;
bool slow_start = false;
FILE* out = stdout;

constexpr const char* kInterface = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
  </interface>
</node>)";

void answer_information(GDBusMethodInvocation* invocation) {
  g_dbus_method_invocation_return_value(
      invocation, g_variant_new("(ssss)", "wedged", "VORLAN tests", "1", "1.2"));
}

void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer held) {
  const std::string_view name = method;
  if (slow_start && name != "Notify") {
    std::fprintf(out, "asked %s\n", method);
    std::fflush(out);
  }
  if (name == "GetServerInformation") {
    if (!slow_start) {
      answer_information(invocation);
      return;
    }
    g_timeout_add_once(
        3000, [](gpointer late) { answer_information(static_cast<GDBusMethodInvocation*>(late)); },
        invocation);
  } else if (name == "GetCapabilities") {
    if (slow_start) {
      g_ptr_array_add(static_cast<GPtrArray*>(held), invocation);  // never answered
      return;
    }
    const char* capabilities[] = {"body", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
  } else {
    const char* title = nullptr;
    const char* body = nullptr;
    g_variant_get_child(parameters, 3, "&s", &title);
    g_variant_get_child(parameters, 4, "&s", &body);
    const glong characters = g_utf8_strlen(body, -1);
    const char* end = g_utf8_offset_to_pointer(body, characters > 8 ? characters - 8 : 0);
    std::fprintf(out, "Notify title=%s body_characters=%ld body_end=%s\n", title, characters, end);
    std::fflush(out);
    static guint32 next_id = 0;
    if (answers) {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", ++next_id));
    } else {
      g_ptr_array_add(static_cast<GPtrArray*>(held), invocation);  // never answered
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--answer") {
      answers = true;
    } else if (argument == "--take-no-name") {
      takes_name = false;
    } else if (argument == "--slow-start") {
      slow_start = true;
    } else if (argument == "--log" && i + 1 < argc) {
      out = std::fopen(argv[++i], "a");
      if (out == nullptr) return 1;
    } else {
      std::fprintf(stderr, "fake_notification_server: unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  // The bus names itself to the services it starts.
  std::fprintf(out, "started by the session bus: %s\n",
               std::getenv("DBUS_STARTER_BUS_TYPE") != nullptr ? "yes" : "no");
  std::fflush(out);
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  GDBusNodeInfo* node = bus ? g_dbus_node_info_new_for_xml(kInterface, &error) : nullptr;
  if (node == nullptr) {
    std::fprintf(stderr, "fake_notification_server: %s\n", error->message);
    return 1;
  }
  GDBusInterfaceVTable vtable{};
  vtable.method_call = on_call;
  GPtrArray* held = g_ptr_array_new_with_free_func(g_object_unref);
  g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0],
                                    &vtable, held, nullptr, &error);
  if (takes_name) {
    g_bus_own_name_on_connection(bus, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
                                 nullptr, nullptr, nullptr, nullptr);
  }
  g_main_loop_run(g_main_loop_new(nullptr, false));
}
