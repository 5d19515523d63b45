// The Facebook sign-in the sign-in dialog remembers for the user (the token and user values of the
// user's settings key), which unlinking the account and a sign-out without automatic sign-in forget.
#pragma once

// Deletes both remembered values; nothing when the key cannot be opened.
void ForgetRememberedFacebookSignIn();
