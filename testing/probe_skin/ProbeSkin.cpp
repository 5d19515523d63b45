#include "testing/probe_skin/ProbeSkin.h"

#include <QResource>
#include <QString>
#include <QtCore/qglobal.h>

// Outside any namespace: the resource's initialiser is a global function.
static void InitProbePictures()
{
    Q_INIT_RESOURCE(probe_skin);
    Q_INIT_RESOURCE(probe_tones);
}

namespace testsupport {
namespace {

// The probe pictures are plain files of the resource set: the source answers what the files hold.
class ProbeSkin final : public ISkinSource {
public:
    QImage Picture(UINT id, SkinKind kind) const override { return SkinFilePicture(id, kind); }
    std::vector<QImage> Frames(UINT id) const override { return SkinFileFrames(id); }
    // Tones by number (MakeProbeSounds.cmake), compiled in uncompressed: the bytes are read in place.
    QByteArray Sound(UINT number) const override
    {
        const QResource tone(QStringLiteral(":/probe/WAVE/%1").arg(number));
        return tone.isValid() ? QByteArray::fromRawData(reinterpret_cast<const char*>(tone.data()), tone.size())
                              : QByteArray();
    }
};

// Before main, so that no test sees a window without its pictures.
const bool g_installed = (InitProbePictures(), InstallSkinSource(&ProbeSkinSource()), true);

} // namespace

const ISkinSource& ProbeSkinSource()
{
    static const ProbeSkin probe;
    return probe;
}

} // namespace testsupport
