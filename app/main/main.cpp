// Until the application shell exists the program starts and stops the runtime.
int main(int argc, char** argv)
{
    return 0;
}
