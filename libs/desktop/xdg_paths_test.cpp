/*
 * Checks how XdgPaths turns environment variables and the account's recorded home into the home,
 * config, data and cache folders. Most tests inject both sources through the two-argument
 * constructor, so the machine's own settings cannot affect them; the last test uses the process's
 * real ones. Since the folders are worked out during construction, each case builds a fresh object
 * and then only compares its getters.
 */
#include "desktop/xdg_paths.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

namespace corvessa::desktop {
namespace {

using Variables = std::map<std::string, std::string>;
using Path = std::optional<std::filesystem::path>;

// The lambdas refer to the parameters, so this works only while the constructor calls them before
// returning and keeps neither for later.
XdgPaths paths_for(const Variables& variables, std::optional<std::string> account_home) {
  return XdgPaths(
      [&](const char* name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        // A name missing from the map is unset, while one mapped to "" arrives as a present but
        // empty value; the cases below use both.
        if (found == variables.end()) return std::nullopt;
        return found->second;
      },
      [&] { return account_home; });
}

TEST(XdgPaths, AbsoluteVariablesWinAndOthersFallBackToTheHome) {
  struct Case {
    Variables variables;
    std::optional<std::string> account_home;
    Path home;
    Path config;
    Path data;
  };
  // "/data/" ends in a separator and still yields a single one in the result, because appending to
  // such a path adds none.
  const Case cases[] = {
      {{{"HOME", "/home/mario"}},
       "/var/lib/mario",
       "/home/mario",
       "/home/mario/.config/it.corvessa.desktop",
       "/home/mario/.local/share/it.corvessa.desktop"},
      {{{"HOME", "/home/mario"}, {"XDG_CONFIG_HOME", "/cfg"}, {"XDG_DATA_HOME", "/data/"}},
       std::nullopt,
       "/home/mario",
       "/cfg/it.corvessa.desktop",
       "/data/it.corvessa.desktop"},
      // Relative or empty variables count as unset.
      {{{"HOME", "/home/mario"}, {"XDG_CONFIG_HOME", "cfg"}, {"XDG_DATA_HOME", ""}},
       std::nullopt,
       "/home/mario",
       "/home/mario/.config/it.corvessa.desktop",
       "/home/mario/.local/share/it.corvessa.desktop"},
      {{{"HOME", "mario"}},
       "/var/lib/mario",
       "/var/lib/mario",
       "/var/lib/mario/.config/it.corvessa.desktop",
       "/var/lib/mario/.local/share/it.corvessa.desktop"},
      {{{"HOME", ""}, {"XDG_DATA_HOME", "/data"}},
       "/var/lib/mario",
       "/var/lib/mario",
       "/var/lib/mario/.config/it.corvessa.desktop",
       "/data/it.corvessa.desktop"},
      // Without any home, only an absolute variable tells a folder.
      {{{"XDG_CONFIG_HOME", "/cfg"}},
       std::nullopt,
       std::nullopt,
       "/cfg/it.corvessa.desktop",
       std::nullopt},
      {{}, "relative", std::nullopt, std::nullopt, std::nullopt},
      {{}, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const XdgPaths paths = paths_for(c.variables, c.account_home);
    const std::string which = c.variables.contains("HOME") ? c.variables.at("HOME") : "(no HOME)";
    EXPECT_EQ(paths.home(), c.home) << which;
    EXPECT_EQ(paths.config_dir(), c.config) << which;
    EXPECT_EQ(paths.data_dir(), c.data) << which;
  }
}

TEST(XdgPaths, TheCacheFollowsTheSameRules) {
  const std::pair<Variables, Path> cases[] = {
      {{{"HOME", "/home/mario"}}, "/home/mario/.cache/it.corvessa.desktop"},
      {{{"HOME", "/home/mario"}, {"XDG_CACHE_HOME", "/tmp/c"}}, "/tmp/c/it.corvessa.desktop"},
      {{{"HOME", "/home/mario"}, {"XDG_CACHE_HOME", "c"}}, "/home/mario/.cache/it.corvessa.desktop"},
      {{{"XDG_CACHE_HOME", "/tmp/c"}}, "/tmp/c/it.corvessa.desktop"},
      {{}, std::nullopt},
  };
  for (const auto& [variables, cache] : cases) {
    // No account home is given, so only HOME can supply the fallback: with neither variable there
    // is no cache folder, while an absolute XDG_CACHE_HOME needs no home.
    EXPECT_EQ(paths_for(variables, std::nullopt).cache_dir(), cache)
        << (variables.contains("XDG_CACHE_HOME") ? variables.at("XDG_CACHE_HOME") : "(unset)");
  }
}

TEST(XdgPaths, ThePasswordDatabaseIsAskedOnlyWithoutAUsableHome) {
  int asked = 0;
  const auto account_home = [&]() -> std::optional<std::string> {
    ++asked;
    return "/var/lib/mario";
  };
  const auto with_home = [](const char* name) -> std::optional<std::string> {
    // Wrapping the name compares characters; == on two C strings would compare addresses.
    if (std::string_view(name) == "HOME") return "/home/mario";
    return std::nullopt;
  };
  const XdgPaths with_a_home(with_home, account_home);
  EXPECT_EQ(asked, 0);
  const XdgPaths without_one([](const char*) { return std::optional<std::string>(); },
                             account_home);
  // The count runs over both objects: the first added nothing, and the second asks once for all
  // its folders rather than once per folder.
  EXPECT_EQ(asked, 1);
}

TEST(XdgPaths, TheProcessGivesAnAbsoluteHome) {
  const XdgPaths paths;
  // Needs a process with an absolute HOME or account home. ASSERT ends the test here, before an
  // empty optional would be dereferenced.
  ASSERT_TRUE(paths.home());
  EXPECT_TRUE(paths.home()->is_absolute());
  ASSERT_TRUE(paths.config_dir());
  EXPECT_EQ(paths.config_dir()->filename(), "it.corvessa.desktop");
}

}  // namespace
}  // namespace corvessa::desktop
