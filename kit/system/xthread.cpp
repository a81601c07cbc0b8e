#include "kit/system/xthread.h"

#include "kit/core/guest_thread.h"

namespace tol::system {

namespace {
thread_local XThread* t_current = nullptr;
}  // namespace

XThread* XThread::Current() { return t_current; }

object_ref<XThread> XThread::Create(std::string name, u32 stack_size, std::function<void()> body) {
  return object_ref<XThread>(new XThread(std::move(name), stack_size, std::move(body)));
}

XThread::XThread(std::string name, u32 stack_size, std::function<void()> body)
    : name_(std::move(name)), stack_size_(stack_size), body_(std::move(body)) {}

XThread::~XThread() {
  // The host thread holds a reference while it runs, so by now it has ended.
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
}

u32 XThread::Resume() {
  std::lock_guard guard(lock_);
  if (started_) {
    return 0;
  }
  started_ = true;
  Retain();  // the running thread's own reference
  thread_ = std::thread([this] {
    cpu::NameHostThread(name_);
    {
      cpu::ScopedGuestThread guest(name_, stack_size_);
      t_current = this;
      body_();
      t_current = nullptr;
    }
    Signal();
    Release();
  });
  return 1;
}

}  // namespace tol::system
