# spectral: the spectral norm of an infinite matrix with entries
# a(i, j) = 1 / ((i + j) (i + j + 1) / 2 + i + 1), cut to n x n, by the
# power method: float arithmetic in loops with a call per entry,
# through a function value
use strict;
use warnings;

sub a {
    my ($i, $j) = @_;
    my $ij = $i + $j;
    return 1.0 / ($ij * ($ij + 1) / 2 + $i + 1);
}

# the entries of A transposed: a(j, i)
sub at {
    my ($i, $j) = @_;
    my $ij = $i + $j;
    return 1.0 / ($ij * ($ij + 1) / 2 + $j + 1);
}

# out = M v, where entry(i, j) gives the entries of M
sub multiply {
    my ($entry, $v, $out, $n) = @_;
    my $i = 0;
    while ($i < $n) {
        my $sum = 0.0;
        my $j = 0;
        while ($j < $n) {
            $sum = $sum + $entry->($i, $j) * $v->[$j];
            $j = $j + 1;
        }
        $out->[$i] = $sum;
        $i = $i + 1;
    }
}

# out = A' A v
sub multiply_both {
    my ($v, $out, $tmp, $n) = @_;
    multiply(\&a, $v, $tmp, $n);
    multiply(\&at, $tmp, $out, $n);
}

sub norm {
    my ($n) = @_;
    my @u = (1.0) x $n;
    my @v = (0.0) x $n;
    my @tmp = (0.0) x $n;
    my $k = 0;
    while ($k < 10) {
        multiply_both(\@u, \@v, \@tmp, $n);
        multiply_both(\@v, \@u, \@tmp, $n);
        $k = $k + 1;
    }
    my ($vbv, $vv) = (0.0, 0.0);
    my $i = 0;
    while ($i < $n) {
        $vbv = $vbv + $u[$i] * $v[$i];
        $vv = $vv + $v[$i] * $v[$i];
        $i = $i + 1;
    }
    return sqrt($vbv / $vv);
}

# five decimals: that much of the norm agrees between single and double precision
printf("%.5f\n", norm(10));
printf("%.5f\n", norm(100));
printf("%.5f\n", norm(450));
