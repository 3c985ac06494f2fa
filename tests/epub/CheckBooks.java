// Validates EPUB files with epubcheck's Java interface, all in one virtual
// machine (starting one per book costs several seconds each):
//
//   java -cp epubcheck.jar CheckBooks.java BOOK.epub ...
//
// Prints epubcheck's messages and one line per book; exit status 0 when no
// book has a fatal error, an error or a warning.
import com.adobe.epubcheck.api.EpubCheck;
import com.adobe.epubcheck.util.DefaultReportImpl;
import java.io.File;

public class CheckBooks {
  public static void main(String[] args) {
    int failed = 0;
    for (String path : args) {
      DefaultReportImpl report = new DefaultReportImpl(path);
      new EpubCheck(new File(path), report).validate();
      int problems = report.getFatalErrorCount() + report.getErrorCount() + report.getWarningCount();
      System.out.println((problems == 0 ? "ok   " : "FAIL ") + path + ": " + report.getFatalErrorCount()
          + " fatal, " + report.getErrorCount() + " errors, " + report.getWarningCount() + " warnings");
      if (problems != 0) failed++;
    }
    System.out.println(failed == 0 ? "every book passed" : failed + " book(s) failed");
    System.exit(failed == 0 ? 0 : 1);
  }
}
