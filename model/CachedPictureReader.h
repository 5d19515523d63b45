// Reads the cached pictures of many contacts (a stored roster's) off the GUI thread: the files are
// read and decoded on the reader's own thread, and the decoded pictures are handed to their contacts
// on the GUI thread a slice at a time, in the order asked for.
#pragma once

#include "model/GUIUser.h"

#include <memory>
#include <thread>
#include <vector>

class CCachedPictureReader {
public:
    // How many read pictures one GUI task hands to their contacts.
    static constexpr size_t kSliceContacts = 100;

    CCachedPictureReader() = default;
    // Stops the reading (what is not read yet is not) and waits for the reader's thread.
    ~CCachedPictureReader();
    CCachedPictureReader(const CCachedPictureReader&) = delete;
    CCachedPictureReader& operator=(const CCachedPictureReader&) = delete;

    // GUI thread: reads the cache files of each contact that holds no picture yet, as
    // RefreshPicture(false, true, false) would on the GUI thread, and hands each result to its contact
    // there (CGUIUser::TakeCachedPicture).
    void Read(const std::vector<CObjPtr<CGUIUser>>& contacts);
    // GUI thread: whether pictures asked for are still being read or handed over.
    bool Busy() const;

private:
    struct State;
    static void Run(std::shared_ptr<State> state);
    static void HandOver(const std::shared_ptr<State>& state);

    std::shared_ptr<State> m_state;
    std::thread m_thread;
};
