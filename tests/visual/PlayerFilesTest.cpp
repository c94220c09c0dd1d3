#include "VisualFixture.h"
#include "support/Fifo.h"
#include "support/TempAppFolder.h"
#include "visual/DShowPlayer.h"

#include <chrono>

using PlayerFiles = VideoWindowFixture;

// A FIFO under a video's name is refused before the pipeline opens it (its
// source would wait there for a writer), and warns of no codec.
TEST_F(PlayerFiles, AFifoUnderAVideoNameIsRefusedWithoutWaiting)
{
    TempAppFolder dir;
    const std::string fifo = dir.File("clip.mp4");
    ASSERT_TRUE(MakeFifo(fifo));
    RecordingWarnings warnings;
    DShowPlayer player;
    FifoReleaser releaser(std::chrono::seconds(5), {fifo});
    EXPECT_FALSE(player.Open(fifo.c_str(), 0.0f, m_id, 0));
    EXPECT_FALSE(releaser.Released()) << "the player waited on a FIFO";
    EXPECT_FALSE(player.IsOpen());
    EXPECT_TRUE(warnings.Texts().empty());
}
