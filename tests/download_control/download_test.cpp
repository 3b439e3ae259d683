// The download of pending lines: the request, the counts and the caption in both modes, and failures.

#include "control_fixture.h"
#include "download_control/download_form.h"
#include "download_control/service_requests.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "platform/base/text.h"
#include "platform/forms/presenter.h"

namespace tessarine::test {
namespace {

TEST_F(ControlTest, TimeModeDownloadCountsTimeAndLeaveRecords) {
  service.WriteFile("pending-time.txt", kTimeLines);
  KVRDowloadctl& c = Site(Params(true));
  EXPECT_EQ(Module().varTARecordCount, 3);
  EXPECT_EQ(Module().varLARecordCount, 1);
  EXPECT_EQ(Module().varEXPRecordCount, 0);
  EXPECT_EQ(c.lblGather.Caption(), "4 time/leave activity rows to be downloaded..");
  EXPECT_EQ(c.LastResult(), kvurSuccess);
  EXPECT_NE(c.dtDownloadStartTime, kv::DateTime());
  const auto received = service.Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "GET");
  EXPECT_EQ(received[0].Page(), "kalvordownload.asp");
  const std::vector<std::pair<std::string, std::string>> query = {{"sitecode", "ACME"},
                                                                  {"sitekey", "K&Y 1"},
                                                                  {"pldbtype", "4"},
                                                                  {"tsorexpense", "True"},
                                                                  {"fullorpartial", "False"}};
  EXPECT_EQ(received[0].Query(), query);
  EXPECT_EQ(received[0].Header("Content-Type"), "text/plain");
  EXPECT_EQ(received[0].Header("Cache-Control"), "no-cache");
  // The form is not kept between downloads.
  EXPECT_FALSE(platform::forms::HasDefaultInstance<frmKVDownload>());
}

TEST_F(ControlTest, ExpenseModeDownloadCountsExpenseHeaders) {
  service.WriteFile("pending-expenses.txt", kExpenseLines);
  KVRDowloadctl& c = Site(Params(false));
  EXPECT_EQ(Module().varEXPRecordCount, 2);
  EXPECT_EQ(c.lblGather.Caption(), "2 expense(s) to be downloaded..");
  EXPECT_EQ(service.Received()[0].QueryValue("tsorexpense"), "False");
}

TEST_F(ControlTest, AnEmptyAnswerIsGoodAndHasNoLines) {
  service.WriteFile("pending-time.txt", "");
  KVRDowloadctl& c = Site(Params(true));
  EXPECT_TRUE(c.DownloadLines().empty());
  EXPECT_EQ(c.lblGather.Caption(), "0 time/leave activity rows to be downloaded..");
}

TEST_F(ControlTest, AnErrorAnswerLeavesTheCaptionAndShowsTheFailureMessage) {
  service.SetAnswer("kalvordownload.asp", "error|12|Unknown site");
  ui.ExpectBox(kCouldNotContactText);
  KVRDowloadctl& c = Site(Params(true));
  EXPECT_EQ(c.lblGather.Caption(), kCollectingText);
  EXPECT_EQ(c.LastResult(), kvurAspFailed);
  EXPECT_EQ(Module().varTARecordCount, 0);
  EXPECT_FALSE(c.Closed());  // the window stays; Continue repeats the message and closes it
  ui.ExpectBox(kCouldNotContactText);
  c.cmdStartDownload.Click();
  EXPECT_TRUE(c.Closed());
}

TEST_F(ControlTest, AnHttpErrorOrAnHtmlPageIsAFailedDownload) {
  service.SetFault("kalvordownload.asp", "status 500");
  ui.ExpectBox(kCouldNotContactText);
  EXPECT_EQ(Site(Params(true)).LastResult(), kvurAspFailed);
}

TEST_F(ControlTest, AServiceThatIsDownEndsTheWaitWithTheFailureMessage) {
  const std::string base = service.BaseUrl();
  service.Stop();
  ui.ExpectBox(kCouldNotContactText);
  EXPECT_EQ(Site(Params(true)).LastResult(), kvurAspFailed);
}

// The lines of kTimeLines and kExpenseLines with other line ends: counted alike and with nothing to tell.
TEST_F(ControlTest, LineFeedsAloneOrMixedWithCrLfAreReadLikeCrLf) {
  const std::string lf = kv::ReplaceAll(kTimeLines, "\r\n", "\n");
  service.WriteFile("pending-time.txt", lf);
  KVRDowloadctl& c = Site(Params(true));
  EXPECT_EQ(Module().varTARecordCount, 3);
  EXPECT_EQ(Module().varLARecordCount, 1);
  EXPECT_EQ(c.lblGather.Caption(), "4 time/leave activity rows to be downloaded..");
  EXPECT_EQ(c.DownloadLines().size(), 13u);
  EXPECT_EQ(c.DownloadLines()[1], "4/3/2006|Ann Lee|Acme:Roof|Consulting|7.5|Admin|Hourly|Fixed the roof|True");

  // Every other line end a bare LF.
  std::string mixed;
  bool bare = false;
  for (char ch : std::string(kExpenseLines)) {
    if (ch == '\r') continue;
    if (ch == '\n') {
      mixed += bare ? "\n" : "\r\n";
      bare = !bare;
    } else {
      mixed += ch;
    }
  }
  service.WriteFile("pending-expenses.txt", mixed);
  KVRDowloadctl& e = Site(Params(false));
  EXPECT_EQ(Module().varEXPRecordCount, 2);
  EXPECT_EQ(e.lblGather.Caption(), "2 expense(s) to be downloaded..");
  EXPECT_TRUE(ui.Boxes().empty());
}

TEST_F(ControlTest, LinesThatCannotBeReadAreNamedInAMessage) {
  // The second record's header lost its "TA": each of its lines is named alone, and the records around it count.
  service.WriteFile("pending-time.txt",
                    "TA101\r\n4/3/2006|Ann Lee|Acme:Roof|Consulting|7.5|Admin|Hourly|Fixed the roof|True\r\nx\r\n"
                    "102\r\n4/4/2006|Ann Lee|Acme:Roof|Consulting|8|||Inspection|False\r\nx\r\n"
                    "LA201\r\n4/6/2006|Bo Chan|||8||Vacation||False\r\nx\r\n");
  // Each line cut to 37 characters and "...".
  ui.ExpectBox(
      "3 lines of the pending time and leave that the Kalvor service sent could not be read:\r\n"
      "Line 4 \"102\": it belongs to no time or leave record (one starts with \"TA\" or \"LA\" and its number), so "
      "it is not read.\r\n"
      "Line 5 \"4/4/2006|Ann Lee|Acme:Roof|Consulting...\": it belongs to no time or leave record (one starts with "
      "\"TA\" or \"LA\" and its number), so it is not read.\r\n"
      "Line 6 \"x\": it belongs to no time or leave record (one starts with \"TA\" or \"LA\" and its number), so it "
      "is not read.\r\n"
      "What is not posted stays pending with the service; have these lines put right there, then download again.");
  KVRDowloadctl& c = Site(Params(true));
  EXPECT_EQ(ui.Boxes()[0].buttons, platform::forms::vbExclamation);
  EXPECT_EQ(c.lblGather.Caption(), "2 time/leave activity rows to be downloaded..");
  EXPECT_EQ(c.LastResult(), kvurSuccess);
  EXPECT_FALSE(c.Closed());
}

// Lines ended by a CR alone are one line to the control: the count is 0, and the user is told why.
TEST_F(ControlTest, ADownloadOfNothingButUnreadableLinesIsNeverASilentZero) {
  company_file = (state_home / "Acme.QBW").string();
  std::ofstream(company_file) << "company";
  service.WriteFile("pending-time.txt", kv::ReplaceAll(kTimeLines, "\r\n", "\r"));
  ui.ExpectBoxContaining(
      "1 line of the pending time and leave that the Kalvor service sent could not be read:\r\n"
      "Line 1 \"TA101<CR>4/3/2006|Ann Lee|Acme:Roof|C...\": the last line has no line end after it and no data "
      "line follows, so the record is not posted; it holds a CR with no LF after it, which ends no line.");
  KVRDowloadctl& c = Site(Params(true));
  EXPECT_EQ(c.lblGather.Caption(), "0 time/leave activity rows to be downloaded..");
  ui.ExpectBox("No time/leave data available for download.");
  c.cmdStartDownload.Click();
  EXPECT_TRUE(c.Closed());
}

// Root writes wherever it likes, so the user whom the folder stops is a child that becomes "nobody". What the
// user was shown comes back as the child's exit status: 0 when the box said what the test asks.
TEST_F(ControlTest, TheLockMessageSaysTheFolderCannotBeWritten) {
  if (geteuid() != 0) GTEST_SKIP() << "a second user needs root";
  const std::filesystem::path folder = state_home / "company";
  std::filesystem::create_directory(folder);
  chmod(state_home.c_str(), 0755);
  chmod(folder.c_str(), 0755);
  company_file = (folder / "Acme.QBW").string();
  std::ofstream(company_file) << "company";
  chmod(company_file.c_str(), 0644);
  service.WriteFile("pending-time.txt", kTimeLines);
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
    ui.ExpectBoxContaining(
        "The download could not make sure that no other download of the same records is running: "
        "the lock file '" +
        (folder / ".Acme.QBW.tessarine-lock").string() +
        "' that keeps a second download of the same records out cannot be made: the user "
        "'nobody' (uid 65534) may not write in the company file's folder '" +
        folder.string() + "' (Permission denied).");
    KVRDowloadctl& c = Site(Params(true));
    const bool told = ui.Problems().empty() && ui.Boxes().size() == 1 &&
                      ui.Boxes()[0].buttons == platform::forms::vbCritical &&
                      ui.Boxes()[0].prompt.find("removed") == std::string::npos;
    _exit(!told ? 1 : !c.Closed() ? 2 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Nothing was downloaded under a lock the page does not hold.
  EXPECT_TRUE(service.Received().empty());
}

TEST(ServiceRequestsTest, DownloadAddressKeepsItsKeyOrderAndEncodesValues) {
  DownloadParameters p;
  p.KVSecureServerURL = "https://kalvor.example/";
  p.SiteCode = "A B";
  p.SiteKey = "k=1&x";
  p.TsOrExpense = true;
  EXPECT_EQ(DownloadUrl(p),
            "https://kalvor.example/kalvordownload.asp?sitecode=A%20B&sitekey=k%3D1%26x&pldbtype=4&tsorexpense=True"
            "&fullorpartial=False");
}

TEST(ServiceRequestsTest, StatusAddressCarriesTheIdsOfItsTypeAndAnAlwaysEmptyEEIDs) {
  DownloadParameters p;
  p.KVSecureServerURL = "http://svc/";
  p.SiteCode = "S";
  p.SiteKey = "K";
  p.KalvorUser = "ann lee";
  EXPECT_EQ(StatusUrl(p, IdsOfType("10,11", "EXP"), "EXP", true),
            "http://svc/kalvorupdatestatus.asp?sitecode=S&sitekey=K&TAIDs=&LAIDs=&EEIDs=&EEIIDs=10%2C11&TrnType=EXP"
            "&KVRUser=ann%20lee&BillOrCheck=True");
  EXPECT_EQ(IdsOfType("7", "TA").time, "7");
  EXPECT_EQ(IdsOfType("7", "LA").leave, "7");
  EXPECT_TRUE(IdsOfType("7", "ta").Empty());  // the type is compared exactly
  EXPECT_TRUE(IdsOfType("7", "XX").Empty());
  EXPECT_TRUE(IdsOfType("", "TA").Empty());
}

TEST(ServiceRequestsTest, FailureReasonsByTypeAndMarking) {
  EXPECT_EQ(FailureReason("ERROR|3|Customer missing", "TA"), "Customer missing");
  EXPECT_EQ(FailureReason("error|3|Customer missing", "LA"), "Customer missing");
  EXPECT_EQ(FailureReason("Failed|3|Customer missing", "TA"), "Failed|3|Customer missing");
  EXPECT_EQ(FailureReason("SUCCESS|more", "TA"), "SUCCESS|more");
  EXPECT_EQ(FailureReason("ERROR|3|a|b", "TA"), "ERROR|3|a|b");
  EXPECT_EQ(FailureReason("Failed|3|Vendor inactive", "EXP"), "Vendor inactive");
  EXPECT_EQ(FailureReason("ERROR|3|Vendor inactive", "EXP"), "ERROR|3|Vendor inactive");
  EXPECT_EQ(FailureReason("The page cannot be displayed\r\nHTTP 500", "EXP"),
            "The page cannot be displayed\r\nHTTP 500");
}

}  // namespace
}  // namespace tessarine::test
