#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"
#include "protocol/account_status.h"
#include "protocol/api_error.h"
#include "protocol/server_info.h"
#include "protocol/session.h"
#include "protocol/tree.h"

namespace corvessa::protocol {
namespace {

namespace json = base::json;

constexpr std::string_view kEntry =
    R"({"id":"n1","parent_id":"0","name":"a \"b\"","path":"/a","kind":"file","size":3,)"
    R"("sha256":"ab","revision":"r1","status":"available","read_only":null,"downloadable":true,)"
    R"("modified_at":"2024-05-01T10:00:00Z","shared_with_others":true,"web_url":"https://a.example/f"})";

const std::string kApiError =
    R"({"code":"conflict","message":"occupato\n","retry_after_s":5,"current":)" +
    std::string(kEntry) +
    R"(,"current_offset":7,"min_version":"2.0","moved":{"new_base_url":)"
    R"("https://b.example/","scope":"all"}})";

const std::string kChangesPage = R"({"changes":[{"kind":"delete","node_id":"4"},)"
                                 R"({"kind":"upsert","node_id":"n1","entry":)" +
                                 std::string(kEntry) + R"(}],"cursor":"c2","has_more":false})";

constexpr std::string_view kLoginResponse =
    R"({"access_token":"a","result":"tokens","access_expires_in_s":3600,)"
    R"("refresh_token":"r","device_id":"d","refresh_expires_in_s":null})";

constexpr std::string_view kServerInfo =
    R"({"api_version":"1","server_version":"1.25.0","min_client_version":"1.0.0",)"
    R"("features":["tus","trash"],"auth_methods":[{"id":"pw","kind":"password","label":"P"}],)"
    R"("upload":{"tus_endpoint":"/tus","max_chunk_size":1048576},"longpoll_max_wait_s":30,)"
    R"("trash":{"page_max":50},"limits":{"max_folder_depth":12},"legal_pages":true,)"
    R"("legal_urls":{"terms":"https://a.example/t","privacy":"https://a.example/p",)"
    R"("cookies":"https://a.example/c","acceptable_use":"https://a.example/u"},"device_wipe":false})";

constexpr std::string_view kAccountStatus =
    R"({"user_id":"u1","email":"e","display_name":"A","tenant":{"id":7,"name":" T "},)"
    R"("sync_enabled":true,"root_id":"r1","quota":{"used":1,"scope":"user"},)"
    R"("device":{"id":"d1","name":"n"},"groups":[{"id":1,"name":"G","role":"admin"}],)"
    R"("features":["trash"],"logo":{"url":"u","hash":"h"},"modules":["plesk_backup"],)"
    R"("web_links":{"trash":"https://a.example/t"},"module_counts":{"approvals":2},)"
    R"("share_review":{"old_links":1},"workspaces_default_sync":"synced"})";

using Path = std::vector<std::size_t>;

// Every value inside `v`, each as the indexes of the members or elements
// that lead to it.
void collect_paths(const json::Value& v, Path& path, std::vector<Path>& out) {
  out.push_back(path);
  const auto visit = [&](std::size_t i, const json::Value& child) {
    path.push_back(i);
    collect_paths(child, path, out);
    path.pop_back();
  };
  if (const json::Array* array = v.as_array()) {
    for (std::size_t i = 0; i < array->size(); ++i) visit(i, (*array)[i]);
  } else if (const json::Object* object = v.as_object()) {
    for (std::size_t i = 0; i < object->size(); ++i) visit(i, (*object)[i].second);
  }
}

json::Value& at(json::Value& v, const Path& path) {
  json::Value* place = &v;
  for (std::size_t i : path) {
    json::Array* array = place->as_array();
    place = array != nullptr ? &(*array)[i] : &(*place->as_object())[i].second;
  }
  return *place;
}

// Every value of the document, at every depth, swapped in turn for each of a
// few odd shapes, and every object given a second copy of its first member:
// the reader answers with the record or an error, never a crash (the
// sanitizers watch every read).
template <class T>
void expect_every_odd_shape_answers(std::string_view text) {
  const json::Value document = json::parse(text).value();
  ASSERT_TRUE(json::read<T>(document)) << text;
  std::vector<Path> paths;
  Path root;
  collect_paths(document, root, paths);
  const json::Value shapes[] = {
      nullptr,
      true,
      0,
      -1,
      1.5,
      "x",
      json::Array{},
      json::Object{},
      json::Array{nullptr},
      json::Object{{"x", nullptr}},
  };
  const auto check = [](const json::Value& v) {
    const auto record = json::read<T>(v);
    if (!record) {
      EXPECT_FALSE(record.error().message.empty()) << json::write_compact(v);
    }
  };
  for (const Path& path : paths) {
    for (const json::Value& shape : shapes) {
      json::Value changed = document;
      at(changed, path) = shape;
      check(changed);
    }
    json::Value doubled = document;
    if (json::Object* object = at(doubled, path).as_object(); object && !object->empty()) {
      object->push_back(object->front());
      check(doubled);
    }
  }
}

TEST(OddShapes, EveryReaderAnswers) {
  expect_every_odd_shape_answers<ApiError>(kApiError);
  expect_every_odd_shape_answers<ChangesPage>(kChangesPage);
  expect_every_odd_shape_answers<LoginResponse>(kLoginResponse);
  expect_every_odd_shape_answers<ServerInfo>(kServerInfo);
  expect_every_odd_shape_answers<AccountStatus>(kAccountStatus);
}

}  // namespace
}  // namespace corvessa::protocol
