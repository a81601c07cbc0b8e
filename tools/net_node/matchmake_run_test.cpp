// Three node processes on the loopback, each behind a seeded relay that
// drops and reorders datagrams: the first one's search finds nothing and it
// hosts, the others find its session and join; together they run the
// session's state machine, the statistics exchange, a voice stream and a
// keyed reliable stream, then shut down. The test reads what each node
// reports.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testing/lossy_relay.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using tol::u32;
using tol::u64;

constexpr u32 kBehind = 0x100;
constexpr u32 kNodes = 3;
constexpr u32 kMessages = 20;
constexpr u32 kTalkFrames = 120;
constexpr u32 kCycles = 10;

std::string Dotted(u32 ip) {
  return fmt::format("{}.{}.{}.{}", ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF);
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::map<std::string, std::string> ReadReport(const fs::path& path) {
  std::map<std::string, std::string> report;
  std::istringstream in(ReadFile(path));
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find('=');
    if (at != std::string::npos) report[line.substr(0, at)] = line.substr(at + 1);
  }
  return report;
}

std::vector<std::string> Split(const std::string& text, char by) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, by);) parts.push_back(part);
  return parts;
}

class MatchmakeRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / fmt::format("net_node_run_{}", ::getpid());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override {
    for (pid_t child : children_) {
      if (child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
      }
    }
    fs::remove_all(root_);
  }
  fs::path Out(u32 node) const { return root_ / fmt::format("node{}.out", node); }
  fs::path Report(u32 node) const { return root_ / fmt::format("node{}.report", node); }

  // Starts node `node` (1-based) with its output in files.
  void Spawn(u32 node, const std::vector<std::string>& flags) {
    std::vector<std::string> args{ORV_NET_NODE, "--matchmake"};
    args.insert(args.end(), flags.begin(), flags.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = Out(node).string();
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, ORV_NET_NODE, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    children_.push_back(child);
  }
  // Waits for a child, at most until the deadline; answers its exit status
  // or -1 when it had to be killed.
  int Wait(size_t index, std::chrono::steady_clock::time_point deadline) {
    const pid_t child = children_[index];
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        children_[index] = 0;
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    children_[index] = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path root_;
  std::vector<pid_t> children_;
};

TEST_F(MatchmakeRunTest, ThreeNodesHostJoinAndRunTheSessionsServicesThroughLossAndReordering) {
  const tol::s32 offset = orv::testing::LoopbackPortOffset();
  const tol::u16 port = static_cast<tol::u16>(tol::kernel::kNetTitlePort + offset);
  const orv::testing::LoopbackNetworkClaim loopback({1, 2, 3, kBehind | 1, kBehind | 2, kBehind | 3}, port);
  const u32 network = loopback.network();
  if (network == 0) GTEST_SKIP() << "no loopback network is free";
  std::vector<orv::testing::TransparentRelay::Node> relayed;
  for (u32 tag = 1; tag <= kNodes; ++tag) relayed.push_back({{network | tag, port}, {network | kBehind | tag, port}});
  orv::testing::TransparentRelay relay(relayed, {.drop = 0.1, .duplicate = 0, .window = 10, .seed = 0x177});
  std::atomic<bool> stop{false};
  std::thread pump([&] {
    while (!stop.load()) {
      relay.Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });

  // The nodes keep to one pace; the host, started first, runs longer so
  // that it serves the others to their last frame.
  const auto common = [&](u32 node, u32 frames) {
    return std::vector<std::string>{"--bind",        Dotted(network | kBehind | node),
                                    "--player",      std::to_string(node),
                                    "--frames",      std::to_string(frames),
                                    "--frame-us",    "4000",
                                    "--port-offset", std::to_string(offset),
                                    "--messages",    std::to_string(kMessages),
                                    "--talk-frames", std::to_string(kTalkFrames),
                                    "--cycles",      std::to_string(kCycles),
                                    "--seconds",     "30",
                                    "--report",      Report(node).string()};
  };
  Spawn(1, common(1, 700));
  // The others search only once the host is in its session.
  const auto hosted_by = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ReadFile(Out(1)).find("task state 4") == std::string::npos && std::chrono::steady_clock::now() < hosted_by) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_NE(ReadFile(Out(1)).find("task state 4"), std::string::npos) << ReadFile(Out(1));
  for (u32 node = 2; node <= kNodes; ++node) {
    std::vector<std::string> flags = common(node, 500);
    flags.insert(flags.end(), {"--found", Dotted(network | 1)});
    Spawn(node, flags);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::vector<int> status;
  for (size_t i = 0; i < children_.size(); ++i) status.push_back(Wait(i, deadline));
  stop = true;
  pump.join();

  std::set<std::string> players;
  for (u32 node = 1; node <= kNodes; ++node) players.insert(fmt::format("{:016X}", 0x0009000000000A00ull | node));
  for (u32 node = 1; node <= kNodes; ++node) {
    const std::string out = ReadFile(Out(node));
    SCOPED_TRACE(fmt::format("node {}:\n{}{}", node, out, ReadFile(Report(node))));
    EXPECT_EQ(status[node - 1], 0) << "the node reached everything it aimed at";
    EXPECT_EQ(out.find("error"), std::string::npos) << "no error line";
    std::map<std::string, std::string> r = ReadReport(Report(node));
    ASSERT_FALSE(r.empty()) << "the node wrote its report";
    // The first hosts when its search finds nothing; the others join.
    EXPECT_EQ(r["task_states"], node == 1 ? "1,3,4" : "1,2,4");
    EXPECT_EQ(r["hosted"], node == 1 ? "1" : "0");
    EXPECT_EQ(r["peak_peers"], std::to_string(kNodes));
    EXPECT_NE(r["linked_frame"], "none");
    EXPECT_NE(r["done_frame"], "none");
    // Every cycle of the state machine completes, in order.
    EXPECT_GE(std::stoul(r["cycles"]), kCycles);
    EXPECT_EQ(r["cycles_broken"], "0");
    // Every player's statistics are stored, as that player's node sent them.
    std::set<std::string> stored;
    for (const std::string& entry : Split(r["stats"], ',')) {
      const std::vector<std::string> f = Split(entry, ':');
      ASSERT_EQ(f.size(), 3u) << entry;
      const u32 number = static_cast<u32>(std::stoul(f[0].substr(12), nullptr, 16) & 0xFF);
      EXPECT_EQ(f[1], std::to_string(number)) << "rank of " << f[0];
      EXPECT_EQ(f[2], fmt::format("{:016X}", (u64{0x12} << 32) | (0x34 * number))) << "rating of " << f[0];
      stored.insert(f[0]);
    }
    EXPECT_EQ(stored, players);
    // Voice from both other players, whole frames naming their talker.
    std::set<std::string> heard;
    for (const std::string& entry : Split(r["voice"], ',')) {
      const std::vector<std::string> f = Split(entry, ':');
      ASSERT_EQ(f.size(), 3u) << entry;
      EXPECT_GT(std::stoul(f[1]), kTalkFrames) << "most of the two frames a frame arrive from " << f[0];
      EXPECT_EQ(f[2], "0") << "frames of " << f[0] << " carry its own bytes";
      heard.insert(f[0]);
    }
    std::set<std::string> others = players;
    others.erase(fmt::format("{:016X}", 0x0009000000000A00ull | node));
    EXPECT_EQ(heard, others);
    EXPECT_EQ(r["talked"], std::to_string(kTalkFrames));
    // The reliable stream: every message once, none twice.
    if (node == 1) {
      EXPECT_EQ(r["stream_sent"], std::to_string(kMessages));
      EXPECT_EQ(r["stream_delivered"], r["stream_expected_deliveries"]);
    } else {
      EXPECT_EQ(r["stream_received"], std::to_string(kMessages));
    }
    EXPECT_EQ(r["stream_duplicates"], "0");
    EXPECT_EQ(r["stream_bad"], "0");
    EXPECT_EQ(r["wall_limit_reached"], "0");
    EXPECT_EQ(r["errors"], "0");
    EXPECT_EQ(r["engines_left"], "0") << "the shutdown released the voice engine";
  }
  EXPECT_GT(relay.dropped(), 0u);
  EXPECT_GT(relay.reordered(), 0u);
}

}  // namespace
