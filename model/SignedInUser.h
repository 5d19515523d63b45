// The one way for the model's stores and caches to learn who is signed in. The contact model's
// signed-in user answers (GUIUsers.h); a host registered here answers in its place (a test or a tool
// that has no contact model of its own).
#pragma once

#include <string>

// What the stores need of the signed-in user. Called on any thread (the GUI thread, the stores' worker
// threads, the download workers), so the answer must be safe to give from each of them.
struct ISignedInUserHost {
    // The user-name part of the signed-in user's id: the name of the user's data folder. Empty when
    // nobody is signed in.
    virtual std::u16string SignedInUserName() = 0;

protected:
    ~ISignedInUserHost() = default;
};

// Registers (or, with null, removes) the host. Not owned; the owner removes it before it goes away.
void SetSignedInUserHost(ISignedInUserHost* host);

// The signed-in user's name through the host, else the contact model's signed-in user; empty while
// nobody is signed in.
std::u16string GetSignedInUserName();
