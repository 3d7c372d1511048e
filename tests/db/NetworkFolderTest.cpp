// An embedded company on a network file system is warned about at login: the kinds recognised,
// and a local folder that is not one.
#include "db/NetworkFolder.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace kalvo::db;

TEST(NetworkFolder, NfsAndSmbFileSystemsAreRecognisedAndLocalOnesAreNot) {
    const struct {
        long long type;
        QString kind;
    } cases[] = {
        {0x6969, u"NFS"_s},          {0x517b, u"SMB/CIFS"_s}, {0xff534d42, u"SMB/CIFS"_s},
        {0xfe534d42, u"SMB/CIFS"_s}, {0xef53, {}} /* ext4 */, {0x01021994, {}} /* tmpfs */,
    };
    for (const auto& c : cases) {
        EXPECT_EQ(networkFileSystemName(c.type), c.kind) << std::hex << c.type;
    }
    // statfs gives a signed word on some machines: the CIFS magic read as negative is still CIFS.
    EXPECT_EQ(networkFileSystemName(static_cast<int>(0xff534d42)), u"SMB/CIFS"_s);
    QTemporaryDir local;
    EXPECT_EQ(networkFileSystemOf(local.path()), QString());
    EXPECT_TRUE(kNetworkFolderWarning.contains(u"postgresql://"_s));
}
