#pragma once

// A call lower code makes into a higher layer without including it: the
// lower layer declares the hook beside the code that calls it, the higher
// layer installs its function before main (a static initialiser beside the
// function), and a call with nothing installed does nothing and answers
// the result type's zero, as in a program that does not link the higher
// layer (the lower layers' own tests). The game's program links every
// layer, so there every hook is installed before the game starts.

template <typename Signature>
class LayerHook;

template <typename Result, typename... Args>
class LayerHook<Result(Args...)> {
 public:
  using Function = Result (*)(Args...);

  void Install(Function function) { function_ = function; }
  bool Installed() const { return function_ != nullptr; }

  Result operator()(Args... args) const {
    if (function_ == nullptr) {
      return Result();
    }
    return function_(args...);
  }

 private:
  Function function_ = nullptr;
};

// Installs a function into a hook when constructed: the static initialiser
// beside the higher layer's function. Hooks are reached through functions
// that hold them as local statics, so the order of initialisers does not
// matter.
template <typename Signature>
class LayerHookInstaller {
 public:
  LayerHookInstaller(LayerHook<Signature>& hook, typename LayerHook<Signature>::Function function) {
    hook.Install(function);
  }
};
