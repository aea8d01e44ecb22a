/* Stand-ins for the watcher module's faults: FAKE_NOSTOPALL lacks one entry point, FAKE_REFUSING
   refuses every receiver. Both count what they are asked (read back through FakeCalls). */
static int started, stopped, receiver;

int FakeCalls(void) { return started * 100 + stopped; }
void StartWatching(int kind) { (void)kind; ++started; }
void StopWatching(int kind) { (void)kind; ++stopped; }
int StillWatching(void) { return 0; }
#ifndef FAKE_NOSTOPALL
void StopAll(void) {}
#endif
int SetReceiver(unsigned int window)
{
#ifdef FAKE_REFUSING
    (void)window;
    return 0;
#else
    receiver = (int)window;
    return 1;
#endif
}
unsigned int GetReceiver(void) { return (unsigned int)receiver; }
