/*
 * Turns layout JSON into a tree of ObjectDesc and holds the table of component types such a tree
 * may name. Parser walks the objects recursively, checks their keys against the widget schema and
 * collects component types and handler names on the way; bindings are matched once the walk is
 * over. The first problem throws LayoutError, so a caller gets a complete Layout or none. The
 * registry has to be filled beforehand, since unknown component names are refused during the walk.
 */
#include "engine/scene.hpp"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

namespace crowns::engine {

void ComponentRegistry::add(const std::string& type_name, Factory f, std::vector<std::string> handler_names) {
  // Adding a name again replaces both its factory and its handler list.
  types_[type_name] = Entry{std::move(f), std::move(handler_names)};
}

// Runs the stored factory on each call; an unregistered name gives null, so test the result or ask
// has() first.
std::unique_ptr<Component> ComponentRegistry::make(const std::string& type_name) const {
  auto it = types_.find(type_name);
  if (it == types_.end()) return nullptr;
  return it->second.make();
}

bool ComponentRegistry::publishes(const std::string& type_name, const std::string& handler) const {
  auto it = types_.find(type_name);
  if (it == types_.end()) return false;
  for (const auto& h : it->second.handlers)
    if (h == handler) return true;
  return false;
}

namespace {

using nlohmann::json;

// What each widget kind accepts, and of which JSON type.
enum class Kind { boolean, number, integer, string, colour, binding, strings, bool_map };

// The outer key is the widget kind, the inner one a setting with the type it must have. Except for
// animator, a setting not entered here makes Parser reject the layout, so extend the table before
// files use a new one. Settings that a file leaves out are not reported.
const std::map<std::string, std::map<std::string, Kind>>& widget_schema() {
  static const std::map<std::string, std::map<std::string, Kind>> schema = {
      {"canvas", {{"enabled", Kind::boolean}, {"order", Kind::integer}}},
      {"label", {{"text", Kind::string}, {"colour", Kind::colour}, {"size", Kind::number}, {"align", Kind::string}}},
      {"image", {{"picture", Kind::string}, {"colour", Kind::colour}}},
      {"button",
       {{"interactable", Kind::boolean},
        {"colour", Kind::colour},
        {"on_click", Kind::binding},
        {"on_refused", Kind::binding}}},
      {"toggle", {{"on", Kind::boolean}, {"colour", Kind::colour}, {"on_change", Kind::binding}}},
      {"dropdown", {{"options", Kind::strings}, {"value", Kind::integer}, {"on_change", Kind::binding}}},
      {"input",
       {{"text", Kind::string},
        {"placeholder", Kind::string},
        {"interactable", Kind::boolean},
        {"on_end_edit", Kind::binding}}},
      {"slider", {{"min", Kind::number}, {"max", Kind::number}, {"value", Kind::number}}},
      {"layout", {{"direction", Kind::string}, {"spacing", Kind::number}, {"padding", Kind::number}}},
      {"animator", {}},
      {"scroll", {}},
  };
  return schema;
}

bool has_kind(const json& v, Kind k) {
  switch (k) {
    case Kind::boolean: return v.is_boolean();
    case Kind::number: return v.is_number();
    // 5 passes but 5.0 does not, because the JSON library stores the latter as floating point;
    // Kind::number takes both.
    case Kind::integer: return v.is_number_integer();
    case Kind::string: return v.is_string();
    case Kind::colour: {
      // [1, 0.5, 0, 1] passes, while [255, 0, 0, 1] fails on its first entry.
      if (!v.is_array() || v.size() != 4) return false;
      for (const auto& x : v)
        if (!x.is_number() || x.get<double>() < 0 || x.get<double>() > 1) return false;
      return true;
    }
    case Kind::binding:
      // The short form is a bare handler name. In the object form only the handler is required;
      // target and arg may be absent but must be texts when present.
      return v.is_string() ||
             (v.is_object() && v.contains("handler") && v["handler"].is_string() &&
              (!v.contains("target") || v["target"].is_string()) && (!v.contains("arg") || v["arg"].is_string()));
    case Kind::strings: {
      if (!v.is_array()) return false;
      for (const auto& x : v)
        if (!x.is_string()) return false;
      return true;
    }
    case Kind::bool_map: return v.is_object();
  }
  return false;
}

const char* kind_text(Kind k) {
  switch (k) {
    case Kind::boolean: return "true or false";
    case Kind::number: return "a number";
    case Kind::integer: return "a whole number";
    case Kind::string: return "a text";
    case Kind::colour: return "four numbers from 0 to 1";
    case Kind::binding: return "a handler name or {\"handler\", \"target\"}";
    case Kind::strings: return "a list of texts";
    case Kind::bool_map: return "an object";
  }
  return "?";
}

// State for one parse of one layout. The set and the list grow across the recursion, so components
// and bindings from every depth can be matched over the whole layout. The registry is held by
// reference and must outlive the parser.
struct Parser {
  std::string file;
  const ComponentRegistry& registry;
  std::set<std::string> components_seen;
  std::vector<std::pair<std::string, std::string>> bindings;  // object, handler

  [[noreturn]] void fail(const std::string& object, const std::string& what) const {
    throw LayoutError(file, object, what);
  }

  // `where` labels the object only until its name is known: a nameless child of "Canvas" is
  // reported as "Canvas/?", a nameless root as "?".
  ObjectDesc object(const json& j, const std::string& where) {
    if (!j.is_object()) fail(where, "an object must be a JSON object");
    ObjectDesc d;
    if (!j.contains("name") || !j["name"].is_string() || j["name"].get<std::string>().empty())
      fail(where, "every object needs a \"name\" text");
    d.name = j["name"].get<std::string>();
    const auto& schema = widget_schema();
    for (const auto& [key, value] : j.items()) {
      if (key == "name") continue;
      if (key == "active") {
        if (!value.is_boolean()) fail(d.name, "\"active\" must be true or false");
        d.active = value.get<bool>();
      } else if (key == "rect") {
        if (!value.is_array() || value.size() != 4 || !value[0].is_number() || !value[1].is_number() ||
            !value[2].is_number() || !value[3].is_number())
          fail(d.name, "\"rect\" must be [x, y, width, height]");
        d.rect = Rect{value[0].get<float>(), value[1].get<float>(), value[2].get<float>(), value[3].get<float>()};
      } else if (key == "position" || key == "scale") {
        if (!value.is_array() || value.size() != 3 || !value[0].is_number() || !value[1].is_number() ||
            !value[2].is_number())
          fail(d.name, "\"" + key + "\" must be [x, y, z]");
        const Vec3 v{value[0].get<float>(), value[1].get<float>(), value[2].get<float>()};
        (key == "position" ? d.position : d.scale) = v;
      } else if (key == "components") {
        if (!value.is_array()) fail(d.name, "\"components\" must be a list of component names");
        for (const auto& c : value) {
          if (!c.is_string()) fail(d.name, "\"components\" must be a list of component names");
          std::string type = c.get<std::string>();
          if (!registry.has(type)) fail(d.name, "unknown component \"" + type + "\"");
          components_seen.insert(type);
          d.components.push_back(type);
        }
      } else if (key == "children") {
        if (!value.is_array()) fail(d.name, "\"children\" must be a list of objects");
        for (const auto& c : value) d.children.push_back(object(c, d.name + "/?"));
      } else if (auto it = schema.find(key); it != schema.end()) {
        widget(d, key, value, it->second);
      } else {
        fail(d.name, "unknown widget kind or key \"" + key + "\"");
      }
    }
    return d;
  }

  void widget(ObjectDesc& d, const std::string& kind, const json& value, const std::map<std::string, Kind>& fields) {
    if (!value.is_object()) fail(d.name, "\"" + kind + "\" must be a JSON object");
    for (const auto& [field, v] : value.items()) {
      // Animator parameter names are free and the schema entry is empty, so this branch must
      // precede the lookup, which would refuse them all.
      if (kind == "animator") {
        if (!v.is_boolean()) fail(d.name, "animator parameter \"" + field + "\" must be true or false");
        continue;
      }
      auto f = fields.find(field);
      if (f == fields.end()) fail(d.name, "unknown " + kind + " setting \"" + field + "\"");
      if (!has_kind(v, f->second)) fail(d.name, kind + " \"" + field + "\" must be " + kind_text(f->second));
      // Kind::string admits any text, so the two permitted directions need their own test.
      if (kind == "layout" && field == "direction" && v != "horizontal" && v != "vertical")
        fail(d.name, "layout \"direction\" must be \"horizontal\" or \"vertical\"");
      if (f->second == Kind::binding)
        bindings.emplace_back(d.name, v.is_string() ? v.get<std::string>() : v["handler"].get<std::string>());
    }
    // Reached once every setting has passed, so only validated JSON is stored; it is kept as
    // written, and omitted settings stay absent.
    d.widgets[kind] = value;
  }
};

}  // namespace

Layout parse_layout_text(const std::string& text, const std::string& file_label, const ComponentRegistry& registry,
                         const std::vector<std::string>& known_handlers) {
  // The false argument turns exceptions off: bad syntax gives a discarded value, which becomes a
  // LayoutError below instead of the library's own exception type.
  json root = json::parse(text, nullptr, false);
  if (root.is_discarded()) throw LayoutError(file_label, "", "not valid JSON");
  if (!root.is_object() || !root.contains("objects") || !root["objects"].is_array())
    throw LayoutError(file_label, "", "a layout is {\"objects\": [...]}");
  Parser p{file_label, registry, {}, {}};
  Layout layout;
  layout.file = file_label;
  for (const auto& j : root["objects"]) layout.objects.push_back(p.object(j, "?"));

  // Every control must be bound to a handler that something will publish.
  for (const auto& [object, handler] : p.bindings) {
    // This waits until all objects are parsed, because a button may come before the object whose
    // component publishes its handler. A name passes if known_handlers holds it or a component
    // type seen anywhere in the layout publishes it.
    bool found = std::find(known_handlers.begin(), known_handlers.end(), handler) != known_handlers.end();
    for (const auto& type : p.components_seen) found = found || registry.publishes(type, handler);
    if (!found) throw LayoutError(file_label, object, "no component publishes the handler \"" + handler + "\"");
  }
  return layout;
}

Layout parse_layout(const std::filesystem::path& file, const ComponentRegistry& registry,
                    const std::vector<std::string>& known_handlers) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw LayoutError(file.string(), "", "cannot read the file");
  std::stringstream ss;
  // An empty file leaves the text empty, which is then rejected as not valid JSON.
  ss << in.rdbuf();
  return parse_layout_text(ss.str(), file.string(), registry, known_handlers);
}

}  // namespace crowns::engine
