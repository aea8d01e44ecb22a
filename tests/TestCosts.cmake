# The seconds that the slowest test cases take on a two-processor machine. CTest starts the costliest
# first in a parallel run, so a long case never starts last with the rest of the run waiting for it;
# a folder where CTest has timed a run orders by its own record instead. Included by CTest after the
# test programs' lists (tests/CMakeLists.txt); a name that is no longer a test is passed over.
foreach(cost IN ITEMS
    MediaPlayerX11.EveryTypeOfTheListPlaysToItsEnd=63
    UpdateProgramTest.ACopyThatNeverEndsMakesItGiveUpAfterAMinuteWithNothingDone=60
    MediaPlayerX11.AnAiffFileAfterAnotherFilePlaysToItsEndEveryRound=37
    WebGrabRoad.ATricklingPictureEndsAtTheRateBoundAndTheLogHoldsNoPassword=32
    UpdateRoad.ATricklingDownloadEndsAtTheRateBoundAndLeavesNothingBehind=31
    MediaPlayerX11.ABrokenFileOfEachKindSaysSoAndTheListGoesOn=29
    ViewerRoad.TheMagnifierPanelGivesBackWhatItsWideningGainedAndKeepsItForAWindowSizedByTheUser=21
    FileSizeLimitRoadX11.AWritePastTheLimitIsReportedAndLeavesTheOldFileAndNoTemporary=15
    MediaRoad.MpegAndWindowsMediaPlayABrokenFileSaysSoAndTheListGoesOn=12
    MediaPlayerX11.TheEndOfATrackPlaysTheNextRowRepeatsAndStopsAfterTheLast=10
    ThumbnailStreamingTest.HugePngAndTiffGetThumbnailsInBoundedMemory=9
    FirstMinutes.AJobsReportInTheStatusBarIsNotWipedByTheCacheSize=8
    HttpClientTest.ATrickleFailsWithinTheRateWindowASteadyTransferRunsPastIt=7
    DisplayTest.WordAndExcelDocumentsAreShownAsPdfPages=6
    SandboxTest.DocumentConverterConvertsWordAndExcelWithLibreOffice=6
    UpdateRoadX11.TheQuestionTheCheckTheLinkAndTheUpdaterInstallTheNewProgram=6
    ThumbRoad.FilesAndFoldersDragOutAsAUriList=5
    ViewerRoad.ClicksSelectAndNeverEditANameAndRenameInTheFullViewShowsTheBrowserFirst=4
    SearchRoadFramed.ALargeHitKeepsTheWholeWindowOnTheWorkArea=4
    ArticlePhase.ASetOf99LargePartsIsJoinedInBoundedMemory=3
    MediaPlayerX11.BrokenFilesPlayNothingShowNoBoxAndTheCaptionSaysWhy=3
    BatchConvertRoad.StopBeginsNoFurtherFileEndsTheRunAndStartRunsAgain=3
    WebGrabRoad.TheGrabberFollowsTheBrowserAndSavesThePagesPicturesIntoTheShownFolder=3
    GroupsWindowRoad.AfterThePreferencesEveryEntryShowsTheGroupsWindowWithoutLockingTheMainWindow=3
    )
  string(REPLACE "=" ";" pair "${cost}")
  list(GET pair 0 name)
  list(GET pair 1 seconds)
  set_tests_properties("${name}" PROPERTIES COST ${seconds})
endforeach()
