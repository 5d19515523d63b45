// A participant's picture as the call window draws it: a copy of its contact's picture.
#pragma once

#include "model/BitmapCore.h"
#include "vcall/VCUser.h"

class CVCUserBitmap final : public IVCUserPicture {
public:
    explicit CVCUserBitmap(const BitmapCore& picture) { picture.CopyTo(m_Picture); }
    const BitmapCore& GetPicture() const { return m_Picture; }

private:
    BitmapCore m_Picture;
};
