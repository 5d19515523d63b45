// The command window's stand-in while the program has no desktop command API: its window takes the
// command texts of second instances and other programs of the user, answers them as handled, and
// records them (the last few, with who sent them) in memory and in the log.
#pragma once

#include "app/AppFactories.h"
#include "platform/ipc/MsgWindow.h"

#include <deque>
#include <memory>
#include <string>

class CCmdWndRecorder final : public IAppCmdWnd {
public:
    struct Command {
        uint8_t kind = 0;
        std::u16string text;
        pid_t pid = 0;
        bool sameExecutable = false;
    };
    static constexpr size_t kMaxRecorded = 64;

    bool Create(win::ui::IGuiLoop& loop) override;
    int64_t SendToSelf(uint8_t kind, uint32_t dwData, const void* bytes, size_t size) override;
    void Destroy() override;

    const std::deque<Command>& Recorded() const { return m_recorded; }

private:
    int64_t OnMessage(const win::ipc::Datagram& message, const win::ipc::MsgSender& sender);

    std::unique_ptr<win::ipc::MsgWindow> m_window;
    std::deque<Command> m_recorded;
};
