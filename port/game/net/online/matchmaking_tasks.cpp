/*
 * Drives two polled tasks that turn a matchmaking search into a network session. Each Update first
 * advances the embedded search and then takes at most one step, chosen by the task's state, so a
 * join begun in one call has its outcome read in a later one. SearchJoinTask ends when nothing is
 * found or the join fails, while SearchOrHostTask falls back to hosting. Both work on a session
 * passed in by address and reset it if they are aborted before reaching it.
 */
#include "port/game/net/online/matchmaking_tasks.h"

#include <cstring>

#include "port/game/net/online/net_session.h"

namespace {

using ms = MatchmakingSearch;
using J = SearchJoinTaskRecord;
using H = SearchOrHostTaskRecord;

u32 SearchState(u32 search) { return ms::At(search).state; }
u32 FoundCount(u32 search) { return ms::At(search).foundCount; }
u32 FirstFound(u32 search) { return search + offsetof(ms, foundSessions); }
// The 48-byte description head inside a found session.
constexpr u32 kFoundDescription = offsetof(FoundSession, hostSettings);

// A null session reads as idle, so the step functions end the task instead of loading from a tiny
// address.
u32 SessionState(u32 session) {
  return session != 0 ? Load<u32>(session + NetSession::kState) : NetSessionState::kIdle;
}

// Takes the first result without comparing it with the others. Both addresses point into the
// search record, so the caller must have checked that something was found.
void BeginJoinFirst(u32 session, u32 search, u32 players, u32 options) {
  const u32 found = FirstFound(search);
  NetSession::BeginJoin(session, found, found + kFoundDescription, players, options);
}

}  // namespace

// ---------------------------------------------------------------------------
// Search and join

u32 SearchJoinTask::Construct(u32 task, u32 session) {
  J& t = J::At(task);
  t.classTable = 0;
  t.session = session;
  t.state = J::kIdle;
  t.result = 0;
  // The player list starts empty and must be filled before the search finishes, when its address
  // goes to the join.
  std::memset(&t.players, 0, sizeof(t.players));
  ms::Construct(task + kSearchOffset);
  return task;
}

void SearchJoinTask::Update(u32 task) {
  // Runs in any task state and comes before the switch, so a search that finishes in this call is
  // acted on at once.
  ms::Update(task + kSearchOffset);
  switch (J::At(task).state) {
    case J::kSearching:
      Step(task);
      break;
    case J::kJoining:
      StepJoining(task);
      break;
    default:
      break;
  }
}

void SearchJoinTask::Step(u32 task) {
  J& t = J::At(task);
  const u32 search = task + kSearchOffset;
  switch (SearchState(search)) {
    case ms::kFailed:
      // Only the state changes; result keeps its earlier value, 0 after Construct.
      t.state = J::kEnded;
      break;
    case ms::kFinished:
      // Mended: with no session to join with, the task ends as when the
      // join fails instead of joining through a null session.
      if (FoundCount(search) == 0 || t.session == 0u) {
        // The empty search is tested first, so it reports kNoSession even when the session is
        // missing too.
        t.result = FoundCount(search) == 0 ? J::kNoSession : J::kJoinFailed;
        t.state = J::kEnded;
        break;
      }
      BeginJoinFirst(t.session, search, task + offsetof(J, players), J::kJoinOptions);
      t.state = J::kJoining;
      break;
    default:
      break;
  }
}

void SearchJoinTask::StepJoining(u32 task) {
  J& t = J::At(task);
  switch (SessionState(t.session)) {
    case NetSessionState::kIdle:
      // The session fell back to idle during the join: the task ends, but result is not set to
      // kJoinFailed.
      t.state = J::kEnded;
      break;
    case NetSessionState::kEnded:
      t.result = J::kJoinFailed;
      t.state = J::kEnded;
      break;
    case NetSessionState::kActive:
      t.state = J::kJoined;
      break;
    default:
      break;  // 1 and 2: the join goes on
  }
}

u32 SearchJoinTask::IsJoined(u32 task) { return J::At(task).state == J::kJoined ? 1 : 0; }
// True for any state but idle, so a task that has joined or ended still counts as active.
u32 SearchJoinTask::IsActive(u32 task) { return J::At(task).state != J::kIdle ? 1 : 0; }

// A joined session is left running, while an ended task still has its session reset. The task's
// own state does not change.
void SearchJoinTask::Abort(u32 task) {
  const J& t = J::At(task);
  if (t.state != J::kIdle && t.state != J::kJoined && t.session != 0u) NetSession::Reset(t.session);
}

void SearchJoinTask::EmptyHook(u32) {}

void SearchJoinTask::Release(u32 task) {
  // Abort tests the state, so a joined session survives the release and only the search is shut
  // down.
  Abort(task);
  ms::Shutdown(task + kSearchOffset);
}

// ---------------------------------------------------------------------------
// Search or host

u32 SearchOrHostTask::Construct(u32 task, u32 session) {
  H& t = H::At(task);
  t.classTable = 0;
  t.session = session;
  t.state = H::kIdle;
  std::memset(&t.players, 0, sizeof(t.players));
  std::memset(t.hostDescription, 0, sizeof(t.hostDescription));
  ms::Construct(task + kSearchOffset);
  return task;
}

void SearchOrHostTask::Update(u32 task) {
  ms::Update(task + kSearchOffset);
  // Mended: the steps need the session; a task started without one fails.
  if (H::At(task).session == 0u && H::At(task).state >= H::kSearching && H::At(task).state <= H::kHosting) {
    H::At(task).state = H::kFailed;
    return;
  }
  switch (H::At(task).state) {
    case H::kSearching:
      StepSearching(task);
      break;
    case H::kJoining:
      StepJoining(task);
      break;
    case H::kHosting:
      StepHosting(task);
      break;
    default:
      break;
  }
}

namespace {

// Shared by the empty search and the failed join. The description and players are passed as
// addresses inside the task, so both must be filled in beforehand.
void Host(u32 task) {
  H& t = H::At(task);
  NetSession::BeginLocalJoin(t.session, task + offsetof(H, hostDescription), task + offsetof(H, players));
  t.state = H::kHosting;
}

}  // namespace

void SearchOrHostTask::StepSearching(u32 task) {
  H& t = H::At(task);
  const u32 search = task + kSearchOffset;
  switch (SearchState(search)) {
    // State 0 fails the task here, whereas SearchJoinTask::Step goes on waiting in it.
    case 0:
    case ms::kFailed:
      t.state = H::kFailed;
      break;
    case ms::kFinished:
      if (FoundCount(search) == 0) {
        // An empty search is no failure for this task: it hosts with its own description.
        Host(task);
        break;
      }
      BeginJoinFirst(t.session, search, task + offsetof(H, players), 0);
      t.state = H::kJoining;
      break;
    default:
      break;
  }
}

void SearchOrHostTask::StepJoining(u32 task) {
  H& t = H::At(task);
  switch (SessionState(t.session)) {
    case NetSessionState::kIdle:
      t.state = H::kFailed;
      break;
    case NetSessionState::kEnded:
      // A failed join falls back to hosting, once per run.
      NetSession::Reset(t.session);
      // Host moves the task to kHosting, and StepHosting treats an ended session as failure, so
      // the fallback cannot loop.
      Host(task);
      break;
    case NetSessionState::kActive:
      t.state = H::kInSession;
      break;
    default:
      break;
  }
}

// Idle and ended both fail, since there is nothing left to fall back to.
void SearchOrHostTask::StepHosting(u32 task) {
  H& t = H::At(task);
  switch (SessionState(t.session)) {
    case NetSessionState::kIdle:
    case NetSessionState::kEnded:
      t.state = H::kFailed;
      break;
    case NetSessionState::kActive:
      t.state = H::kInSession;
      break;
    default:
      break;
  }
}

u32 SearchOrHostTask::IsInSession(u32 task) { return H::At(task).state == H::kInSession ? 1 : 0; }
u32 SearchOrHostTask::IsActive(u32 task) { return H::At(task).state != H::kIdle ? 1 : 0; }

// A session that was reached is left alone; in the failed state it is still reset.
void SearchOrHostTask::Abort(u32 task) {
  const H& t = H::At(task);
  if (t.state != H::kIdle && t.state != H::kInSession && t.session != 0u) NetSession::Reset(t.session);
}

void SearchOrHostTask::EmptyHook(u32) {}

void SearchOrHostTask::Release(u32 task) {
  Abort(task);
  ms::Shutdown(task + kSearchOffset);
}
