// A command interpreter for tests: every command text goes to a function of the test.
#pragma once

#include "app/CmdWnd.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace apptest {

using CommandFn = std::function<void(CCmdWnd::ClientState& client, const std::u16string& text)>;

class FunctionInterpreter final : public ICmdInterpreter {
public:
    explicit FunctionInterpreter(CommandFn run) : m_run(std::move(run)) {}
    void ProcessCommand(CCmdWnd::ClientState& client, const std::u16string& text) override { m_run(client, text); }

private:
    CommandFn m_run;
};

inline std::unique_ptr<ICmdInterpreter> Interpreter(CommandFn run)
{
    return std::make_unique<FunctionInterpreter>(std::move(run));
}

} // namespace apptest
