# loop: integer-valued arithmetic and comparisons in nested while loops
use strict;
use warnings;

sub run {
    my ($r) = @_;
    my $rr = $r * $r;
    my ($inside, $edge) = (0, 0);
    my $i = 0;
    while ($i < $r) {
        my $j = 0;
        while ($j < $r) {
            my $d = $i * $i + $j * $j;
            if ($d < $rr) {
                $inside = $inside + 1;
            } else {
                $edge = $edge + $i * 3 - $j;
                if ($edge >= 1000000) {
                    $edge = $edge - 1000000;
                } elsif ($edge < 0) {
                    $edge = $edge + 1000000;
                }
            }
            $j = $j + 1;
        }
        $i = $i + 1;
    }
    return ($inside, $edge);
}

my ($inside, $edge) = run(1600);
print "inside = $inside\n";
print "edge = $edge\n";
