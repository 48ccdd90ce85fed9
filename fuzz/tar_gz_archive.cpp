// Repository archives as the installer reads them: a gzip-compressed tar in memory, whose members
// are then placed under the staging folder. Any bytes either read or fail with a GameDataError,
// and no member name places a file outside the staging folder.

#include "app/gamedata/game_data_error.h"
#include "app/gamedata/staging_paths.h"
#include "app/gamedata/tar_gz_archive.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tallyhorn;
    fuzz::silenceLog();
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    std::vector<ArchiveMember> members;
    try {
        members = readTarGz(bytes);
    } catch (const GameDataError&) {
        return 0;
    }
    const QString staging = QStringLiteral("/staging/system");
    for (const ArchiveMember& member : members) {
        if (!member.regularFile && !member.data.isEmpty()) fuzz::broken("a member that is not a file carries data");
        const auto components = StagingPaths::safeComponents(member.name);
        if (!components) continue;
        const auto target = StagingPaths::joinUnder(staging, *components);
        if (target && !target->startsWith(staging + QLatin1Char('/')))
            fuzz::broken("an archive member lands outside the staging folder");
    }
    return 0;
}
